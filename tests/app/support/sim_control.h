// The simulated scanner resolved from the preloaded libxvpalmcap.so, with what the program's
// tests ask of it besides its functions.
#pragma once

#include <QString>

#include "scanner_library.h"

struct SimControl : xvpalm::support::ScannerLibrary {
    // Resolves everything from the preloaded library; complete() is false when it is absent.
    static SimControl fromPreloaded();

    // The driver's version text, to know what the program must show.
    QString versionText() const;
    // Shows `person` (0: nobody) and waits until two frames of them have been captured, so the
    // program's newest frame is theirs; false on time-out.
    bool showAndWait(int person, int timeoutMs = 60000) const;
};
