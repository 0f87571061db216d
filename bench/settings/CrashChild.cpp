// The process the crash benchmark kills. It writes settings in a loop and tells the parent,
// through stdout (a pipe), each write it is about to make ("W") and each write whose call
// has returned ("A"). The parent kills it at a random moment and checks the file.
//
//   settings_crash_child DB FIRST_VALUE
//
// Lines: "W <key> <S|I|D> <value>" before the call, "A <key>" after it. Keys are k0..k9; the
// operation cycles through string, integer and delete so type switches are crashed too.
#include "engine/settings/SqliteSettingsStore.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// One write(2) per line: a line is then whole in the pipe or absent, never half there.
void Report(const std::string& line)
{
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0)
    {
        ssize_t written = ::write(STDOUT_FILENO, data, left);
        if (written <= 0)
            std::_Exit(3);
        data += written;
        left -= static_cast<size_t>(written);
    }
}

char OperationFor(long long step)
{
    switch (step % 7)
    {
    case 0:
        return 'D';
    case 1:
    case 3:
    case 5:
        return 'S';
    default:
        return 'I';
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s DB FIRST_VALUE\n", argv[0]);
        return 2;
    }
    using Engine::Settings::SqliteSettingsStore;
    try
    {
        SqliteSettingsStore store(argv[1]);
        long long first = std::atoll(argv[2]);
        for (long long step = 0;; ++step)
        {
            std::string key = "k";
            key += std::to_string(step % 10);
            auto value = static_cast<std::int32_t>(first + step);
            char operation = OperationFor(step / 10 + step);
            Report("W " + key + " " + operation + " " + std::to_string(value) + "\n");
            if (operation == 'S')
                store.SetString(key, "value-" + std::to_string(value) +
                                         std::string(static_cast<size_t>(value % 200), '.'));
            else if (operation == 'I')
                store.SetInt(key, value);
            else
                store.DeleteKey(key);
            Report("A " + key + "\n");
            if (step % 25 == 24)
                store.Save(); // crash checkpoints too
        }
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "settings_crash_child: %s\n", error.what());
        return 1;
    }
}
