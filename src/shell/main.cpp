/*
 * Runs the shell, turning on automation if any argument is exactly "--automation" and ignoring all
 * others.
 */
#include <cstring>

#include "shell/run.h"

int main(int argc, char** argv) {
    ostrada::ShellOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    return ostrada::run(options);
}
