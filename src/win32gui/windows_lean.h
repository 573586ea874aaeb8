// <windows.h> for the window's code: the system's A/W macros that share a name with our DialogHost
// functions (MessageBox, ConfigurePort) are taken back, so that both can be called by their names.
#pragma once

#include <windows.h>

#undef MessageBox
#undef ConfigurePort
