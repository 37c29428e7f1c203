/*
 * Starts the program by handing control to run_app, which never returns.
 */
#include "shell/app.h"

int main() { qv::run_app(); }
