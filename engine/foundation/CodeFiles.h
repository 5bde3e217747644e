#pragma once

#include "platform/DedicatedThread.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kestrane {

// The answer of a program's signature check.
enum class SignatureVerdict {
    // Validly signed by Apple or with a certificate Apple issued. This system has no such
    // anchor to check against, so it never answers this.
    apple,
    // The check ran and failed: no signature at all.
    notApple,
    // The check could not be made: the file could not be read as code, or not in time.
    uncheckable,
};

// Guards around reading program code: which programs may be opened at all, and a time limit for
// slow readings.
class CodeFiles {
public:
    // True when the program is a regular file that opens without blocking and is the same file
    // once opened (device and inode), and, for a bundle's main executable (".../Contents/MacOS/x"),
    // when the bundle's seal Contents/_CodeSignature/CodeResources is absent or passes the same
    // checks. Nothing else of a program is read when this answers false.
    static bool mayBeRead(const std::filesystem::path& program);

    // The work's answer when it comes within `limit` seconds, else `otherwise`. The work runs on a
    // thread of its own; one that overruns is left to finish, its answer dropped.
    template <class T, class Work> static T inTime(double limit, T otherwise, Work work) {
        struct Box {
            std::mutex lock;
            std::condition_variable done;
            std::optional<T> answer;
            bool finished = false;
        };
        auto box = std::make_shared<Box>();
        // Not on the worker pool: work that overruns its limit must not hold a pool thread.
        DedicatedThread::detached(DedicatedThread::Why::overrunningWork,
                                  [box, work = std::move(work)]() mutable {
                                      std::optional<T> answer;
                                      try {
                                          answer.emplace(work());
                                      } catch (...) {
                                      }
                                      std::lock_guard guard(box->lock);
                                      box->answer = std::move(answer);
                                      box->finished = true;
                                      box->done.notify_all();
                                  });
        std::unique_lock held(box->lock);
        box->done.wait_for(held, std::chrono::duration<double>(limit), [&] { return box->finished; });
        if (box->finished && box->answer) return std::move(*box->answer);
        return otherwise;
    }

    // The program's signature verdict within `limit` seconds, else uncheckable. A script or a
    // file without a code-signature command in any Mach-O slice is notApple; a Mach-O file that
    // carries one, a damaged Mach-O file and a file that cannot be read are uncheckable.
    static SignatureVerdict signature(const std::filesystem::path& program, double limit);

    CodeFiles() = delete;
};

} // namespace kestrane
