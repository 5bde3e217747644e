#pragma once

#include <string>

namespace kestrane {

// A shared library the program loads when it first needs it rather than at exec, so what only one
// rarely used engine needs (with everything that library pulls in) costs the start nothing.
// Searched as the dynamic loader searches for a dependency: the program's run path names the
// folder the build put it in. Its symbols stay its own (nothing it defines replaces one of the
// program's) and are all bound at load, so a missing one fails here rather than at a later call.
// A loaded library stays for the rest of the process: it may have started threads or registered
// types that outlive any caller.
class LoadableLibrary {
public:
    // The library by its file name (no folder); `loaded()` is false and `error()` says why when it
    // cannot be found or loaded.
    static LoadableLibrary load(const std::string& fileName);

    bool loaded() const { return handle_ != nullptr; }
    // The loader's reason, empty once loaded.
    const std::string& error() const { return error_; }
    // The address of a symbol the library defines; null when it has none by that name.
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace kestrane
