/*
 * Entry point: hands the process to run_app, which never returns.
 */
namespace pelbo {
[[noreturn]] void run_app(int argc, char** argv);
}

int main(int argc, char** argv) { pelbo::run_app(argc, argv); }
