namespace pelbo {
int app_main(int argc, char** argv);
}

int main(int argc, char** argv) { return pelbo::app_main(argc, argv); }
