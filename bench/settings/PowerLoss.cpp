// Power-loss benchmark of the stored settings: settings_powerloss DB_FOLDER [ROUNDS] [SEED]
// Each round writes through the store until the power goes at a random I/O call, drops the
// writes not yet synced (all of them, or a random part), reopens and checks the database and
// every acknowledged write. Prints the counts and the goal line.
#include "PowerLossVfs.h" // tests/engine/settings: the same VFS and rounds the tests run

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>

int main(int argc, char** argv)
{
    using namespace Engine::Settings::Testing;
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s DB_FOLDER [ROUNDS] [SEED]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const long rounds = argc > 2 ? std::atol(argv[2]) : 10000;
    const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : std::random_device{}();
    std::mt19937_64 random(seed);
    PowerLossVfs vfs;
    long long lost = 0, corrupt = 0, acknowledged = 0, errors = 0;
    for (long round = 0; round < rounds; ++round)
    {
        try
        {
            PowerLossRound r = RunPowerLossRound(vfs, folder + "/round", random);
            lost += r.LostWrites;
            corrupt += r.Corrupt ? 1 : 0;
            acknowledged += r.AcknowledgedWrites;
            if (r.Corrupt || r.LostWrites > 0)
                std::fprintf(stderr, "round %ld: %s\n", round, r.Detail.c_str());
        }
        catch (const std::exception& e)
        {
            ++errors;
            std::fprintf(stderr, "round %ld: %s\n", round, e.what());
        }
    }
    const long long measured = lost + corrupt + errors;
    std::printf("settings.powerloss: seed=%llu rounds=%ld lost=%lld corrupt=%lld errors=%lld "
                "acknowledged_writes=%lld\n",
                seed, rounds, lost, corrupt, errors, acknowledged);
    std::printf("settings.powerloss measured=%lld peer=0 ratio=%lld goal=0 %s\n", measured, measured,
                measured == 0 ? "PASS" : "FAIL");
    return measured == 0 ? 0 : 1;
}
