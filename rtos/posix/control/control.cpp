// The control socket (`--control PATH`): a Unix stream socket that takes one command per line and
// answers each with one line, "ok ..." or "error: ...". It is served on its own thread; a client
// that does not read its replies is dropped rather than waited for, so the board never waits for
// the socket.

#include "rtos/posix/control/control.h"

#include "rtos/posix/host_devices.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Serves commands from a Unix socket on a single thread, which splits each line into words and
// finds the first one in a table of functions. host_control_start binds the socket, then starts
// the thread, which reads listen_fd from its first poll on. The thread gathers bytes per client
// until a newline and sends one reply per line. Commands run one after another, so a slow one
// delays every other client. host_control_stop only removes the socket's name from the file
// system.
static bool control_help(const std::vector<std::string> &words, std::string *reply);

// A new command: its function (control.h) and one row here.
static const host_control_command commands[] = {
    {"pin", "pin NAME [0|1|float]", host_control_pin},
    {"encoder", "encoder PIN_A PIN_B [+|-]DETENTS", host_control_encoder},
    {"uart", "uart send HEX", host_control_uart},
    {"snapshot", "snapshot [PANEL] PATH", host_control_snapshot},
    {"stats", "stats [PANEL]", host_control_stats},
    {"help", "help", control_help},
};

static bool control_help(const std::vector<std::string> &words, std::string *reply) {
    (void)words;
    for (const host_control_command &c : commands) {
        *reply += reply->empty() ? "" : "; ";
        *reply += c.usage;
    }
    return true;
}

static constexpr size_t MAX_LINE = 4096;

// Blanks have no quoting or escape, so a path with a space becomes two words. "pin  P_06 1\r"
// gives "pin", "P_06" and "1"; the carriage return counts as a blank, so lines ending in CRLF work
// too.
std::string host_control_run_line(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            i++;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            i++;
        }
        // Trailing blanks leave start at the end of the line, where there is no word to add.
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    if (words.empty()) {
        return "error: empty command (try help)";
    }
    for (const host_control_command &c : commands) {
        if (words[0] == c.name) {
            std::string reply;
            bool ok = c.run(words, &reply);
            return ok ? (reply.empty() ? "ok" : "ok " + reply) : "error: " + reply;
        }
    }
    return "error: unknown command " + words[0] + " (try help)";
}

static int listen_fd = -1;
// As large as sun_path, so a path that passes the length check in host_control_start fits with its
// terminator. Empty means there is no socket to remove.
static char socket_path[sizeof(sockaddr_un::sun_path)];

namespace {
// pending holds what came after the last newline; fd becomes -1 once the client is dropped, until
// the sweep at the end of the round.
struct client {
    int fd;
    std::string pending;
};
} // namespace

// A full send buffer or a short write counts as failure, as the rest of the line would be lost.
// Without MSG_NOSIGNAL a client that has gone would raise SIGPIPE and end the simulator.
static bool send_reply(int fd, const std::string &reply) {
    std::string line = reply + "\n";
    ssize_t n = send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n == ssize_t(line.size());
}

static void *control_thread(void *) {
    std::vector<client> clients;
    for (;;) {
        std::vector<pollfd> fds;
        // The listener takes entry 0, so clients[i - 1] belongs to fds[i].
        fds.push_back(pollfd{listen_fd, POLLIN, 0});
        for (const client &c : clients) {
            fds.push_back(pollfd{c.fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Appended after fds was built, so the loop below does not reach it before the
                // next poll.
                clients.push_back(client{fd, {}});
            }
        }
        for (size_t i = 1; i < fds.size(); i++) {
            if (fds[i].revents == 0) {
                continue;
            }
            client &c = clients[i - 1];
            char buf[1024];
            ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            // Zero is the client's end of stream and a negative count an error; both drop it.
            bool keep = n > 0;
            if (keep) {
                c.pending.append(buf, size_t(n));
            }
            size_t end;
            // One read may hold several lines or part of one: "help\nsta" runs help and keeps
            // "sta" for later.
            while (keep && (end = c.pending.find('\n')) != std::string::npos) {
                std::string line = c.pending.substr(0, end);
                c.pending.erase(0, end + 1);
                keep = send_reply(c.fd, host_control_run_line(line));
            }
            if (keep && c.pending.size() > MAX_LINE) {
                send_reply(c.fd, "error: line too long");
                keep = false;
            }
            if (!keep) {
                close(c.fd);
                // Only marked here: erasing now would shift the later clients against their
                // entries in fds.
                c.fd = -1;
            }
        }
        // Runs backwards so that an erase moves only elements already looked at.
        for (size_t i = clients.size(); i-- > 0;) {
            if (clients[i].fd < 0) {
                clients.erase(clients.begin() + long(i));
            }
        }
    }
    return nullptr;
}

bool host_control_start(const char *path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path) {
        fprintf(stderr, "kelpie: control socket path %s is too long\n", path);
        return false;
    }
    strcpy(addr.sun_path, path);
    // A socket left by an earlier run (or by this board before its reboot) is replaced; any
    // other file is not touched.
    struct stat st;
    // lstat does not follow links, so a symbolic link to a socket is refused as well.
    if (lstat(path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            fprintf(stderr, "kelpie: control socket %s: a file of that name is in the way\n", path);
            return false;
        }
        unlink(path);
    }
    listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0 || bind(listen_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_fd, 8) != 0) {
        fprintf(stderr, "kelpie: cannot open control socket %s: %s\n", path, strerror(errno));
        if (listen_fd >= 0) {
            close(listen_fd);
        }
        listen_fd = -1;
        return false;
    }
    strcpy(socket_path, path);
    pthread_t thread;
    pthread_create(&thread, nullptr, control_thread, nullptr);
    pthread_detach(thread);
    return true;
}

void host_control_stop(void) {
    if (socket_path[0] != '\0') {
        unlink(socket_path);
        socket_path[0] = '\0';
    }
}
