#pragma once
// The error kinds the game raises on misuse. They mirror the usual managed-runtime kinds so
// the messages read the same everywhere: an argument-null error names its parameter, the
// others carry a fixed message.
#include <stdexcept>
#include <string>

namespace Engine::Core
{

class ArgumentException : public std::invalid_argument
{
public:
    explicit ArgumentException(const std::string& message, std::string paramName = {})
        : std::invalid_argument(message), _paramName(std::move(paramName))
    {
    }
    const std::string& ParamName() const noexcept { return _paramName; }

private:
    std::string _paramName;
};

class ArgumentNullException : public ArgumentException
{
public:
    explicit ArgumentNullException(const std::string& paramName)
        : ArgumentException("Value cannot be null. (Parameter '" + paramName + "')", paramName)
    {
    }
};

class ArgumentOutOfRangeException : public ArgumentException
{
public:
    explicit ArgumentOutOfRangeException(
        const std::string& paramName,
        const std::string& message = "Specified argument was out of the range of valid values.")
        : ArgumentException(message + " (Parameter '" + paramName + "')", paramName)
    {
    }
};

class InvalidOperationException : public std::logic_error
{
public:
    explicit InvalidOperationException(const std::string& message) : std::logic_error(message) {}
};

class InvalidCastException : public std::logic_error
{
public:
    explicit InvalidCastException(const std::string& message = "Specified cast is not valid.")
        : std::logic_error(message)
    {
    }
};

} // namespace Engine::Core
