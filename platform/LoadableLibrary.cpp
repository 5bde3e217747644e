#include "platform/LoadableLibrary.h"

#include <cstddef>
#include <dlfcn.h>
#include <unistd.h>
#include <vector>

namespace kestrane {

LoadableLibrary LoadableLibrary::load(const std::string& fileName) {
    LoadableLibrary library;
    // A name with a slash would be opened as a path, past the search the loader keeps to.
    if (fileName.empty() || fileName.find('/') != std::string::npos) {
        library.error_ = "not a library's file name: " + fileName;
        return library;
    }
    // The folders the loader would search for a dependency of the program (LD_LIBRARY_PATH, its run
    // path, the system's), asked of the program itself and tried in turn by full path: a bare name
    // would be searched from whoever calls dlopen, which under a sanitizer is its runtime, whose run
    // path is not the program's.
    void* program = dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size{};
    std::vector<std::max_align_t> storage;
    Dl_serinfo* folders = nullptr;
    if (program && dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        storage.resize(size.dls_size / sizeof(std::max_align_t) + 1);
        folders = reinterpret_cast<Dl_serinfo*>(storage.data());
        if (dlinfo(program, RTLD_DI_SERINFOSIZE, folders) != 0 ||
            dlinfo(program, RTLD_DI_SERINFO, folders) != 0)
            folders = nullptr;
    }
    for (unsigned int at = 0; folders && at < folders->dls_cnt; ++at) {
        const char* folder = folders->dls_serpath[at].dls_name;
        if (!folder || folder[0] != '/') continue;
        const std::string path = std::string(folder) + "/" + fileName;
        library.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library.handle_) break;
        // A file that is there but cannot be loaded says more than one that is not there.
        const char* reason = dlerror();
        if (reason && library.error_.empty() && access(path.c_str(), F_OK) == 0) library.error_ = reason;
    }
    if (program) dlclose(program);
    if (library.handle_)
        library.error_.clear();
    else if (library.error_.empty())
        library.error_ = fileName + ": not found where the program's libraries are searched";
    return library;
}

void* LoadableLibrary::symbol(const char* name) const {
    if (!handle_) return nullptr;
    return dlsym(handle_, name);
}

} // namespace kestrane
