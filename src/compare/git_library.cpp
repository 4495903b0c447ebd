#include "git_library.h"

#include <dlfcn.h>

namespace analysis {

namespace {

struct Loaded {
    GitLibrary functions;
    QString error;  // empty when every function was found
};

Loaded load()
{
    Loaded loaded;
    // The same major and minor version as the header the table was compiled against.
    void *handle = dlopen(NUVREL_LIBGIT2_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        loaded.error = QStringLiteral("Git support is unavailable: %1")
                           .arg(why ? QString::fromLocal8Bit(why)
                                    : QStringLiteral(NUVREL_LIBGIT2_SONAME " not found"));
        return loaded;
    }
    // Never closed: the process keeps using it until it ends.
#define NUVREL_GIT_RESOLVE(name)                                                              \
    loaded.functions.name =                                                                  \
        reinterpret_cast<decltype(&::git_##name)>(dlsym(handle, "git_" #name));              \
    if (!loaded.functions.name && loaded.error.isEmpty())                                    \
        loaded.error = QStringLiteral("Git support is unavailable: " NUVREL_LIBGIT2_SONAME   \
                                      " has no git_" #name);
    NUVREL_GIT_FUNCTIONS(NUVREL_GIT_RESOLVE)
#undef NUVREL_GIT_RESOLVE
    if (loaded.error.isEmpty()) {
        loaded.functions.libgit2_init();
        // Objects are read as git reads them, without hashing each again: on a walk of a
        // history that hashing was a tenth of the time.
        loaded.functions.libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
    }
    return loaded;
}

const Loaded &loadedOnce()
{
    static const Loaded loaded = load();  // a thread-safe one-time start
    return loaded;
}

}  // namespace

const GitLibrary *gitLibrary(QString *error)
{
    const Loaded &loaded = loadedOnce();
    if (!loaded.error.isEmpty()) {
        *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

const GitLibrary &loadedGitLibrary()
{
    return loadedOnce().functions;
}

}  // namespace analysis
