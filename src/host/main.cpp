#include "main/app_main.h"

int main(int argc, char** argv) { return orvale::appMain(argc, argv); }
