/*
 * Loads the libraries listed in an environment variable and keeps their handles in one list, which
 * lookups by file name search later. Loading must therefore come first.
 */
#include "test_main.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {
struct Loaded {
    QByteArray path;
    void *handle;
};
QList<Loaded> &loaded()
{
    static QList<Loaded> list;
    return list;
}
}

void xvpalmPreloadLibraries()
{
    const QByteArray paths = qgetenv("XVPALM_TEST_PRELOAD");
    for (const QByteArray &path : paths.split(':')) {
        // An unset variable still splits into one empty piece.
        if (path.isEmpty())
            continue;
        void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            std::fprintf(stderr, "cannot preload %s: %s\n", path.constData(), dlerror());
            std::exit(2);
        }
        loaded().append({path, handle});
    }
}

void *xvpalmPreloadedLibrary(const char *fileName)
{
    // The added slash makes the whole file name count: "b.so" matches "/x/b.so" but not
    // "/x/ab.so".
    for (const Loaded &l : loaded())
        if (l.path.endsWith(QByteArray("/") + fileName))
            return l.handle;
    return nullptr;
}

void *xvpalmResolve(void *library, const char *name)
{
    return dlsym(library, name);
}
