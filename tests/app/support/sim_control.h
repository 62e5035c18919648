// The simulated scanner's control surface, resolved from the preloaded libxvpalmcap.so.
#pragma once

#include <QByteArray>
#include <QString>

struct SimControl {
    int (*setSource)(const char *) = nullptr;
    int (*setFaults)(const char *) = nullptr;
    void (*clearFaults)() = nullptr;
    int (*setSize)(int, int) = nullptr;
    int (*setFps)(double) = nullptr;
    int (*callCount)(const char *) = nullptr;
    int (*noticeCount)() = nullptr;
    void (*setCaptureHook)(void (*)(void *), void *) = nullptr;
    void (*reset)() = nullptr;
    int (*frameCount)() = nullptr;
    int (*shownPerson)() = nullptr;
    // The driver's own text queries, to know what the program must show.
    int (*getVersion)(char *, int) = nullptr;

    bool ok() const;
    // Resolves everything from the preloaded library; ok() is false when it is absent.
    static SimControl fromPreloaded();

    QString versionText() const;
    // Shows `person` (0: nobody) and waits until two frames of them have been captured, so the
    // program's newest frame is theirs; false on time-out.
    bool showAndWait(int person, int timeoutMs = 60000) const;
};
