/*
 * Opens links through the desktop's helper programs and turns app store links into web pages.
 * openLink() asks storeWebPage() whether a link has a web form, and runs the helpers through the
 * function it is given, which runProgram() can serve as. An exit status of 0 counts as opened.
 */
#include "platform/os/links.h"

#if !defined(__EMSCRIPTEN__)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#endif

namespace tolvex::platform::os {

namespace {

constexpr const char* kMarketDetails = "market://details?id=";
constexpr const char* kPlayStoreDetails = "https://play.google.com/store/apps/details?id=";
constexpr const char* kIosStore = "itms-apps://";

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::string storeWebPage(const std::string& url) {
    if (startsWith(url, kMarketDetails) && url.size() > std::string(kMarketDetails).size()) {
        return kPlayStoreDetails + url.substr(std::string(kMarketDetails).size());
    }
    if (startsWith(url, kIosStore) && url.size() > std::string(kIosStore).size()) {
        return "https://" + url.substr(std::string(kIosStore).size());
    }
    return {};
}

bool openLink(const std::string& url, const RunProgram& run) {
    // A link that would read as an option to the opener is no link.
    if (url.empty() || url.front() == '-') {
        return false;
    }
    const std::string page = storeWebPage(url);
    if (page.empty()) {
        return run({"xdg-open", url}).status == 0;
    }
    const std::string scheme = url.substr(0, url.find(':'));
    const ProgramResult handler = run({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme});
    const bool taken =
        handler.status == 0 && handler.output.find_first_not_of(" \t\r\n") != std::string::npos;
    if (taken && run({"xdg-open", url}).status == 0) {
        return true;
    }
    return run({"xdg-open", page}).status == 0;
}

ProgramResult runProgram(const std::vector<std::string>& argv) {
    ProgramResult result;
#if !defined(__EMSCRIPTEN__)
    if (argv.empty()) {
        return result;
    }
    int out[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy that adddup2 makes
    // on its standard output is the one it keeps.
    if (pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    // The pointers lead into argv's own strings, which outlive the call; the list must end with a
    // null.
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // Our write end has to go before reading, or read() would never report the end of the output.
    close(out[1]);
    if (started) {
        char buffer[512];
        // Reading to the end comes before waiting: a program that fills the pipe would otherwise
        // block while we wait for it to exit.
        for (ssize_t n = 0; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A program ended by a signal has no exit status and gives -1, as one that did not start
        // does.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(out[0]);
#else
    static_cast<void>(argv);
#endif
    return result;
}

} // namespace tolvex::platform::os
