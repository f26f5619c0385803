#include <brotli/decode.h>

#include "pages/embedded_table.h"

namespace pelbo {

std::optional<std::string> decompress_embedded_file(const EmbeddedFile& file) {
    if (!file.compressed) return std::nullopt;
    // One spare byte: a stream longer than recorded must not pass as complete.
    std::string out(file.size + 1, '\0');
    std::size_t decoded = out.size();
    BrotliDecoderResult result =
        BrotliDecoderDecompress(file.compressed_size, file.compressed, &decoded, reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return std::nullopt;
    out.resize(decoded);
    return out;
}

}  // namespace pelbo
