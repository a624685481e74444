#pragma once
// SANE's frontend-tester device, as the scanning tests use it.
#include "tests/support/TestEnv.h"

#include <dlfcn.h>

#include <cstdlib>

namespace bvtest {

// Points SANE at the tests' own configuration, which offers only the frontend-tester device.
// The device's reader thread now and then loses a read buffer. SANE unloads the backend when it exits,
// and a leak from an unloaded library no longer names it, so the leak check's suppression of that
// library missed it. Holding the backend loaded for the whole run keeps its frames named.
inline void UseSaneTestDevice() {
    static const bool pinned = [] {
        for (const char* path : {"/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1",
                                 "/usr/lib/sane/libsane-test.so.1", "/usr/lib64/sane/libsane-test.so.1"})
            if (dlopen(path, RTLD_NOW | RTLD_NODELETE))
                return true;
        return false;
    }();
    (void)pinned;
    setenv("SANE_CONFIG_DIR", FixturePath("images/sane").c_str(), 1);
}

} // namespace bvtest
