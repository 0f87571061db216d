// Crash benchmark of the stored settings: runs settings_crash_child, kills it with SIGKILL at
// a random moment (0-20 ms after start), then opens the file and checks that every key holds
// either its last acknowledged value or the value that was being written at the kill, and
// that the file passes the store's own integrity check. The check is the one the player makes
// when it opens the store (read-write, so SQLite can replay a log file left without its
// index); a read-only check refuses such a file although nothing in it is lost. The same file is reused
// across rounds, so each round also recovers from the previous one's kill.
//
//   settings_crash CHILD DB_FOLDER [ROUNDS=1000] [SEED]
#include "engine/settings/SqliteSettingsStore.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int KeyCount = 10;
constexpr int MaxReportedFaults = 10;

// What a key holds, as the checker compares it.
struct Value
{
    char Kind = 'D'; // 'S' string, 'I' integer, 'D' missing
    std::int32_t Number = 0;
    bool operator==(const Value&) const = default;
};

std::string Describe(const Value& value)
{
    if (value.Kind == 'D')
        return "missing";
    return std::string(value.Kind == 'S' ? "string " : "int ") + std::to_string(value.Number);
}

std::string KeyName(int key)
{
    std::string name = "k";
    return name += std::to_string(key);
}

std::string ExpectedText(std::int32_t number)
{
    return "value-" + std::to_string(number) + std::string(static_cast<size_t>(number % 200), '.');
}

Value ReadKey(const Engine::Settings::ISettingsStore& store, const std::string& key)
{
    if (!store.HasKey(key))
        return {};
    std::string text = store.GetString(key);
    if (!text.empty())
    {
        // The number is recovered from the text and checked against the full form, so a torn
        // or mixed value can never pass as an expected one.
        std::int32_t number = std::atoi(text.c_str() + (text.rfind("value-", 0) == 0 ? 6 : 0));
        if (text != ExpectedText(number))
            return {'?', 0};
        return {'S', number};
    }
    return {'I', store.GetInt(key)};
}

struct RoundLog
{
    std::array<Value, KeyCount> LastAcknowledged;
    std::array<std::optional<Value>, KeyCount> InFlight;
    long long Acknowledged = 0;
};

// Applies the child's report lines. A "W" without its "A" is the write in flight at the kill.
void ApplyReport(const std::string& text, RoundLog& log)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.size() < 4 || line[1] != ' ' || line[2] != 'k')
            continue; // a line cut by the kill never got its newline: getline hands it over last
        int key = line[3] - '0';
        if (key < 0 || key >= KeyCount)
            continue;
        if (line[0] == 'W' && line.size() >= 8)
        {
            Value value{line[5], static_cast<std::int32_t>(std::atol(line.c_str() + 7))};
            if (value.Kind == 'D')
                value.Number = 0;
            log.InFlight[key] = value;
        }
        else if (line[0] == 'A' && log.InFlight[key])
        {
            log.LastAcknowledged[key] = *log.InFlight[key];
            log.InFlight[key].reset();
            ++log.Acknowledged;
        }
    }
}

// Starts the child with stdout on a pipe; returns its pid and the pipe's read end.
pid_t StartChild(const std::string& child, const std::string& db, long long firstValue, int& readEnd)
{
    int fds[2];
    if (pipe(fds) != 0)
    {
        std::perror("pipe");
        std::exit(2);
    }
    pid_t pid = fork();
    if (pid == 0)
    {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::string first = std::to_string(firstValue);
        execl(child.c_str(), child.c_str(), db.c_str(), first.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    close(fds[1]);
    readEnd = fds[0];
    return pid;
}

// Reads what is there until the deadline (so the child never blocks on a full pipe), or to
// end of file when no deadline is given.
void Drain(int fd, std::string& into, std::optional<Clock::time_point> deadline)
{
    char buffer[4096];
    for (;;)
    {
        int timeoutMs = -1;
        if (deadline)
        {
            auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(*deadline - Clock::now()).count();
            if (left <= 0)
                return;
            timeoutMs = static_cast<int>((left + 999) / 1000);
        }
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, timeoutMs);
        if (ready == 0)
        {
            if (deadline && Clock::now() >= *deadline)
                return;
            continue;
        }
        if (ready < 0)
            continue;
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return;
        into.append(buffer, static_cast<size_t>(got));
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s CHILD DB_FOLDER [ROUNDS] [SEED]\n", argv[0]);
        return 2;
    }
    std::string child = argv[1];
    std::string db = (std::filesystem::path(argv[2]) / "settings.db").string();
    int rounds = argc > 3 ? std::atoi(argv[3]) : 1000;
    unsigned seed =
        argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killDelayUs(0, 20000);

    std::array<Value, KeyCount> stored{}; // what the file held after the previous round
    long long kills = 0, lost = 0, corrupted = 0, childErrors = 0, inFlightAtKill = 0, acknowledged = 0;
    int reported = 0;
    auto started = Clock::now();

    for (int round = 0; round < rounds; ++round)
    {
        RoundLog log;
        log.LastAcknowledged = stored;
        int readEnd = -1;
        auto childStarted = Clock::now();
        pid_t pid = StartChild(child, db, static_cast<long long>(round) * 100000 + 1, readEnd);
        std::string report;
        Drain(readEnd, report, childStarted + std::chrono::microseconds(killDelayUs(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        Drain(readEnd, report, std::nullopt);
        close(readEnd);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            ++kills;
        else
        {
            ++childErrors;
            if (reported++ < MaxReportedFaults)
                std::fprintf(stderr, "round %d: the child ended by itself (status %d)\n", round, status);
        }
        ApplyReport(report, log);
        acknowledged += log.Acknowledged;

        try
        {
            Engine::Settings::SqliteSettingsStore store(db);
            for (int key = 0; key < KeyCount; ++key)
            {
                Value actual = ReadKey(store, KeyName(key));
                bool allowed = actual == log.LastAcknowledged[key] ||
                               (log.InFlight[key] && actual == *log.InFlight[key]);
                if (log.InFlight[key])
                    ++inFlightAtKill;
                if (!allowed)
                {
                    ++lost;
                    if (reported++ < MaxReportedFaults)
                        std::fprintf(stderr, "round %d: k%d reads %s, acknowledged %s, in flight %s\n", round,
                                     key, Describe(actual).c_str(),
                                     Describe(log.LastAcknowledged[key]).c_str(),
                                     log.InFlight[key] ? Describe(*log.InFlight[key]).c_str() : "none");
                }
                stored[key] = actual;
            }
        }
        catch (const std::exception& error)
        {
            // Opening runs the integrity check: a Corrupt error is a failed check, anything
            // else a file the player could not open either.
            ++corrupted;
            if (reported++ < MaxReportedFaults)
                std::fprintf(stderr, "round %d: cannot open after the kill: %s\n", round, error.what());
            std::error_code ec;
            for (const char* suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(db + suffix, ec);
            stored = {};
        }
    }

    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    long long measured = lost + corrupted + childErrors;
    std::printf(
        "settings.crash: kills=%lld lost=%lld corrupted=%lld child_errors=%lld acknowledged_writes=%lld "
        "in_flight_at_kill=%lld elapsed=%.1fs seed=%u\n",
        kills, lost, corrupted, childErrors, acknowledged, inFlightAtKill, elapsed, seed);
    std::printf("settings.crash measured=%lld peer=0 ratio=%lld goal=0 %s\n", measured, measured,
                measured == 0 ? "PASS" : "FAIL");
    return measured == 0 ? 0 : 1;
}
