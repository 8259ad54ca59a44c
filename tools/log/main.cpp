/*
 * Hands the command line to logtool::Run, whose result becomes the exit status.
 */
#include "tools/log/logtool.h"

int main(int argc, char** argv)
{
    return logtool::Run(argc, argv);
}
