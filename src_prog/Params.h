// Params: the command line of qorvel, parsed once in main and handed to every command driver.
//
// Wrong command lines end the process here with exit code 1, so a driver that asks for a value
// either gets it or never continues.
#pragma once

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include <cxxopts.hpp>

class Params
{
public:
    // Parses the command line; a syntax or type error, or a negative number of grow steps,
    // prints "command line error: ..." and ends the process with exit code 1.
    Params(int argc, char** argv);
    Params(const Params&) = delete;
    Params& operator=(const Params&) = delete;

    // The help page with the examples, on standard output.
    void printHelp() const;

    // The value of the option with this long name. An absent option, a type that does not
    // match or an unknown name prints "Argument error" on standard error and ends the process
    // with exit code 1; test result.count(name) first where an option is optional.
    template <typename T>
    T getVal(const std::string& name) const
    {
        try {
            return result[name].as<T>();
        } catch (const cxxopts::exceptions::option_has_no_value&) {
            // Users know this failure as "No value"; the library's own text names no option
            // more clearly than our line already does.
            argumentError(name, "No value");
        } catch (const std::exception& e) {
            argumentError(name, e.what());
        }
    }

    // How often each option occurs: result.count(longName).
    cxxopts::ParseResult result;

private:
    cxxopts::ParseResult parse(int argc, char** argv);
    [[noreturn]] static void argumentError(const std::string& name, const std::string& message);
    [[noreturn]] static void commandLineError(const std::string& message);

    cxxopts::Options options;
};
