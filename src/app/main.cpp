/*
 * Parses the arguments after the program name and runs the player, or prints the parser's message
 * and returns its exit code when there are no options.
 */
#include "app/Player.h"
#include "app/PlayerOptions.h"
#include "engine/platform/LeakSuppressions.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    App::ParseResult parsed = App::ParseOptions(arguments);
    if (!parsed.Options)
    {
        (parsed.ExitCode == 0 ? std::cout : std::cerr) << parsed.Message << "\n";
        return parsed.ExitCode;
    }
    return App::RunPlayer(*parsed.Options);
}
