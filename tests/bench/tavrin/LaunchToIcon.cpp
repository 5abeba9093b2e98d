// How long a launch takes to show something, from just before the command is executed:
//   tavrin_launch_to_icon window COMMAND [ARGS...]   to the first drawing on the screen after the command's first
//                                                    window is mapped (the X server's Damage extension, on the root
//                                                    window, so that a first paint cannot slip in before the watch)
//   tavrin_launch_to_icon stdout COMMAND [ARGS...]   to the time the command prints as its first line: nanoseconds of
//                                                    CLOCK_MONOTONIC (tavrin_bare_tray_app at its first event-loop
//                                                    turn)
// Prints the milliseconds and, after them, the CPU time the command's threads had run by then (their schedstat run
// times, which a loaded machine changes far less than the wall time), then ends the command with SIGTERM. Needs
// DISPLAY; meant for a private Xvfb with nothing else drawing. Run by measure-launch.sh, never by the test suite.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

pid_t spawn(char** argv, int* stdoutRead) {
    int pipeFds[2] = {-1, -1};
    if (stdoutRead != nullptr && pipe(pipeFds) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (stdoutRead != nullptr) {
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
        } else if (const int null = open("/dev/null", O_WRONLY); null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
        execvp(argv[0], argv);
        _exit(127);
    }
    if (stdoutRead != nullptr) {
        close(pipeFds[1]);
        *stdoutRead = pipeFds[0];
    }
    return child;
}

// The run time of all the process's threads so far, in milliseconds.
double cpuMs(pid_t process) {
    long long total = 0;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(process) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        if (FILE* file = std::fopen((task.path() / "schedstat").c_str(), "r")) {
            long long ns = 0;
            if (std::fscanf(file, "%lld", &ns) == 1) {
                total += ns;
            }
            std::fclose(file);
        }
    }
    return static_cast<double>(total) / 1e6;
}

void finish(pid_t child) {
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
}

int byStdout(char** argv) {
    int fd = -1;
    const long long start = monotonicNs();
    const pid_t child = spawn(argv, &fd);
    if (child < 0) {
        std::perror("spawn");
        return 1;
    }
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    close(fd);
    const double cpu = cpuMs(child);
    finish(child);
    char* end = nullptr;
    const long long at = std::strtoll(line.c_str(), &end, 10);
    if (line.empty() || end == line.c_str()) {
        std::fprintf(stderr, "the command printed no time\n");
        return 1;
    }
    std::printf("%.1f %.1f\n", static_cast<double>(at - start) / 1e6, cpu);
    return 0;
}

int byWindow(char** argv) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_query_extension_reply_t* damageExtension = xcb_get_extension_data(connection, &xcb_damage_id);
    if (damageExtension == nullptr || damageExtension->present == 0) {
        std::fprintf(stderr, "the X server has no Damage extension\n");
        return 1;
    }
    std::free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_damage_damage_t damage = xcb_generate_id(connection);
    xcb_damage_create(connection, damage, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    const long long start = monotonicNs();
    const pid_t child = spawn(argv, nullptr);
    if (child < 0) {
        std::perror("spawn");
        return 1;
    }
    bool mapped = false;
    long long drawnAt = -1;
    double cpu = 0;
    bool ended = false;
    while (drawnAt < 0 && !ended) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(connection), &std::free);
        if (!event) {
            if (xcb_connection_has_error(connection) != 0) {
                break;
            }
            // Nothing yet: wait for the server, looking now and then whether the command ended without drawing.
            pollfd server{xcb_get_file_descriptor(connection), POLLIN, 0};
            poll(&server, 1, 100);
            int status = 0;
            ended = waitpid(child, &status, WNOHANG) == child;
            continue;
        }
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY) {
            mapped = true;
        } else if (type == damageExtension->first_event + XCB_DAMAGE_NOTIFY) {
            if (mapped) {
                drawnAt = monotonicNs();
                cpu = cpuMs(child);
            } else { // drawing before the window exists is not the launch's: watch for the next
                xcb_damage_subtract(connection, damage, XCB_NONE, XCB_NONE);
                xcb_flush(connection);
            }
        }
    }
    if (!ended) {
        finish(child);
    }
    xcb_disconnect(connection);
    if (drawnAt < 0) {
        std::fprintf(stderr, ended ? "the command ended before it drew a window\n"
                                   : "the X connection ended before a window was drawn\n");
        return 1;
    }
    std::printf("%.1f %.1f\n", static_cast<double>(drawnAt - start) / 1e6, cpu);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "window") != 0 && std::strcmp(argv[1], "stdout") != 0)) {
        std::fprintf(stderr, "usage: tavrin_launch_to_icon window|stdout COMMAND [ARGS...]\n");
        return 2;
    }
    return std::strcmp(argv[1], "window") == 0 ? byWindow(argv + 2) : byStdout(argv + 2);
}
