// main() for the program's Qt tests: loads the libraries named in XVPALM_TEST_PRELOAD (absolute
// paths, ':'-separated) before anything else, so that the program's later load by bare file name
// finds them through their SONAME; without it the program finds no library at all.
#pragma once

#include <QApplication>
#include <QtTest>

void xvpalmPreloadLibraries();
// The handle of a preloaded library whose path ends with `fileName`; null if none.
void *xvpalmPreloadedLibrary(const char *fileName);
void *xvpalmResolve(void *library, const char *name);

// Binds a function pointer of any type to the symbol `name` of `library` (null when missing).
template <typename Fn>
void xvpalmBind(void *library, const char *name, Fn &fn)
{
    fn = reinterpret_cast<Fn>(xvpalmResolve(library, name));
}

#define XVPALM_TEST_MAIN(TestObject)                                                               \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        xvpalmPreloadLibraries();                                                                  \
        QApplication app(argc, argv);                                                              \
        TestObject tc;                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
