#pragma once
// Commands of the control socket. Each command is a function in a file of its own (or with its
// kin) and one row of the table in control.cpp. Host-only.

#include <string>
#include <vector>

// Runs one command line split into words (words[0] is the command's name). Returns true with
// the text after "ok " in `reply`, or false with the text after "error: ". Runs on the control
// thread: it may wait (an encoder turn takes its time) but never for the board.
typedef bool (*host_control_fn)(const std::vector<std::string> &words, std::string *reply);

struct host_control_command {
    const char *name;
    const char *usage; // shown by `help`
    host_control_fn run;
};

bool host_control_pin(const std::vector<std::string> &words, std::string *reply);
bool host_control_encoder(const std::vector<std::string> &words, std::string *reply);
bool host_control_uart(const std::vector<std::string> &words, std::string *reply);
bool host_control_snapshot(const std::vector<std::string> &words, std::string *reply);
bool host_control_stats(const std::vector<std::string> &words, std::string *reply);

// One reply line for a command line (without its line end): "ok ..." or "error: ...".
std::string host_control_run_line(const std::string &line);
