// Window-side plug-in operations of the program (Win32 only): discovery into the panel's list,
// release at exit, and the convert command.
#pragma once

void DiscoverPlugins();
void ReleasePlugins();
void RunConversion();
