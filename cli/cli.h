#pragma once
// The command-line tool's framework. Each command lives in its own cmd_<name>.cpp and
// registers itself with FOLVIO_CLI_COMMAND; main() dispatches on the first argument.
//
// Conventions for every command: `folvio-cli <command> [options] <inputs>`; -o/--output for
// an output file; --password for an encrypted input ("-" reads it from standard input);
// --help on the tool and on each command; --verbose on each command adds the library's own
// words to a failure ("detail:"); messages on standard error; exit status 0 on success, 1
// when the operation fails, 2 for bad usage.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <functional>

namespace folvio::cli {

enum Exit { OK = 0, FAILED = 1, USAGE = 2 };

struct Command {
    const char* name;
    const char* summary;
    // Adds the command's options and positional arguments to the parser.
    std::function<void(QCommandLineParser&)> define;
    // Runs with the parsed arguments; returns the exit status.
    std::function<int(const QCommandLineParser&)> run;
};

// Registers a command at start-up (used by FOLVIO_CLI_COMMAND).
bool register_command(Command command);

// True when this program runs the command line itself: it holds the command (see
// cli/CMakeLists.txt), or it is a bare --version.
bool runs_here(int argc, char** argv);

int run(const QStringList& args);

// The command line's whole run in a program: the application object, the run's private
// temporary folder and the clean-up on signals, then run() with the arguments after the
// program name. Returns the exit status.
int main_entry(int argc, char** argv);
// True when argv0 names the program folvio-cli (the window program is started under that
// name to run the commands folvio-cli hands to it).
bool called_as_cli(const char* argv0);

// Messages on standard error, results on standard output.
void error(const QString& message);
void out(const QString& line);

// The common options.
void add_output_option(QCommandLineParser& parser);
// The output option's value; throws UsageError when it is missing.
QString output_path(const QCommandLineParser& parser);
void add_password_option(QCommandLineParser& parser);
// The password option's value; "-" reads one line from standard input.
QString password(const QCommandLineParser& parser);
// The value of any option that carries a secret, read the same way ("-": one line from
// standard input, so that the secret appears neither in the command line nor in a process
// list). Options read this way are read in the order of the calls.
QString secret(const QCommandLineParser& parser, const QString& option);

// Thrown for bad usage inside a command's run (exit status 2).
struct UsageError {
    QString message;
};

}  // namespace folvio::cli

#define FOLVIO_CLI_CONCAT2(a, b) a##b
#define FOLVIO_CLI_CONCAT(a, b) FOLVIO_CLI_CONCAT2(a, b)
#define FOLVIO_CLI_COMMAND(...)                                                                                                            \
    static const bool FOLVIO_CLI_CONCAT(folvio_cli_registered_, __LINE__) = ::folvio::cli::register_command(__VA_ARGS__)
