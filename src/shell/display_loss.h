// The X connection lost (the server ended or was killed): the pages are gone
// with the display, so only native state can still be saved. Xlib would end
// the process through GDK with code 1, or leave it running when a worker
// thread's own connection noticed first.
#pragma once

#include <functional>

namespace pelbo {

// From now on, losing any X connection of the process runs `save` once (on the
// thread that noticed) and ends the process with code 0. Call after the
// toolkit has opened its display.
void end_on_display_loss(std::function<void()> save);

}  // namespace pelbo
