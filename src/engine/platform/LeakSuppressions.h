#pragma once
// SDL unloads the GL driver (dlclose) when its video subsystem quits, so the driver's own
// one-time allocations show up in LeakSanitizer as leaks in an unknown module. They are not
// ours; programs and tests that open a window include this once to say so.
extern "C" inline const char* __lsan_default_suppressions()
{
    return "leak:<unknown module>\n";
}
