#include "cli/cli.h"

#include "core/error.h"

#include <QCoreApplication>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

namespace folvio::cli {

namespace {

std::map<std::string, Command>& commands()
{
    static std::map<std::string, Command> instance;
    return instance;
}

QString usage()
{
    QString text = QStringLiteral("usage: folvio-cli <command> [options] <inputs>\n\nCommands:\n");
    for (const auto& [name, command] : commands())
        text += QStringLiteral("  %1  %2\n").arg(QString::fromStdString(name), -14).arg(QString::fromUtf8(command.summary));
    text += QStringLiteral("\nRun 'folvio-cli <command> --help' for a command's options.\n");
    return text;
}

}  // namespace

bool register_command(Command command)
{
    commands()[command.name] = std::move(command);
    return true;
}

void error(const QString& message)
{
    std::fprintf(stderr, "folvio-cli: %s\n", message.toLocal8Bit().constData());
}

void out(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
}

void add_output_option(QCommandLineParser& parser)
{
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("The output file."), QStringLiteral("file")});
}

QString output_path(const QCommandLineParser& parser)
{
    const QString value = parser.value(QStringLiteral("output"));
    if (value.isEmpty())
        throw UsageError{QStringLiteral("an output file is needed (-o FILE)")};
    return value;
}

void add_password_option(QCommandLineParser& parser)
{
    parser.addOption({QStringLiteral("password"), QStringLiteral("The password of an encrypted input (\"-\" reads it from standard input)."),
                      QStringLiteral("password")});
}

QString password(const QCommandLineParser& parser)
{
    return secret(parser, QStringLiteral("password"));
}

QString secret(const QCommandLineParser& parser, const QString& option)
{
    const QString value = parser.value(option);
    if (value != QLatin1String("-"))
        return value;
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

int run(const QStringList& args)
{
    if (args.isEmpty()) {
        std::fputs(usage().toLocal8Bit().constData(), stderr);
        return USAGE;
    }
    const QString name = args.first();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        std::fputs(usage().toLocal8Bit().constData(), stdout);
        return OK;
    }
    const auto it = commands().find(name.toStdString());
    if (it == commands().end()) {
        error(QStringLiteral("unknown command '%1'").arg(name));
        std::fputs(usage().toLocal8Bit().constData(), stderr);
        return USAGE;
    }
    const Command& command = it->second;
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(command.summary));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."));
    parser.addOption(help);
    command.define(parser);
    QStringList argv = args;
    argv[0] = QStringLiteral("folvio-cli ") + name;
    if (!parser.parse(argv)) {
        error(parser.errorText());
        return USAGE;
    }
    if (parser.isSet(help)) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return OK;
    }
    try {
        return command.run(parser);
    } catch (const UsageError& e) {
        error(e.message);
        return USAGE;
    } catch (const CancelledError&) {
        error(QStringLiteral("cancelled"));
        return FAILED;
    } catch (const Error& e) {
        error(e.message());
        return FAILED;
    } catch (const std::exception& e) {
        error(QString::fromLocal8Bit(e.what()));
        return FAILED;
    }
}

}  // namespace folvio::cli
