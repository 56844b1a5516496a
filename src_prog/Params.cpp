// The options of qorvel. No option has a default in the option library: the drivers apply the
// defaults that the help texts announce, so that count() tells whether the user gave a value.
#include "Params.h"

// Declares the accepted options, parses the arguments into the public result and holds the help
// and error output that goes with them. Construction does all the parsing, so once a Params exists
// every driver can query result directly or through getVal. Both error functions end the process
// instead of returning: commandLineError serves failures during parsing, argumentError serves
// getVal later on. The options object outlives the parse because printHelp renders the page from
// it.
Params::Params(int argc, char** argv) : options(argc > 0 ? argv[0] : "qorvel", "Command line options:")
{
    // Assigned in the body because result is declared before options and so is initialised first;
    // an initialiser for result that called parse would use options before its construction.
    result = parse(argc, argv);
}

// A bad value given as --numGrowSteps=-2 parses as an int, then fails the range check and prints
// "Option 'numGrowSteps' takes 0 or more steps, not -2"; 0 passes.
cxxopts::ParseResult Params::parse(int argc, char** argv)
{
    // The try spans registration as well as parsing, so a library exception from either takes the
    // same exit.
    try {
        options.positional_help("[optional args]").show_positional_help();
        // clang-format off
        options.add_options("")
            ("r,reconstruct", "Reconstruct a triangle mesh from a 3D point cloud <in.xyz | in.bin | in.ply>. Needs -o, supports -c, -f, -a, -n. The simple ASCII format *.xyz requires one point (x y z) per line.", cxxopts::value<std::string>())
            ("m,melt", "Remesh a triangle mesh (bold) <in.ply | in.stl> (ASCII-STL). Requires -o and a sane resolution (--spacing-abs, -a) to avoid extreme time- and memory-consumption.", cxxopts::value<std::string>())
            ("t,toCloud", "Convert a triangle mesh <in.ply | in.stl> (ASCII-STL). Requires -o and a sane resolution (--spacing-abs, -a) value.", cxxopts::value<std::string>())
            ("d,estimateSpacing", "Estimates the average distance between points of a point cloud <in.ply | in.xyz | in.bin> (ASCII-STL).", cxxopts::value<std::string>())
            ("o,output", "Output file <*.stl|*.ply|*.list>", cxxopts::value<std::string>())
            ("H,numGrowSteps", "is the number of steps by which the boundaries of holes can grow to close the holes. Default: 1, use 0 to deactivate; larger values close larger holes but also take more time.", cxxopts::value<int>())
            ("f,spacing-factor", "Factor on the auto-estimated spacing (default: 2.0). Use larger values for coarser triangulations and to prevent holes upfront", cxxopts::value<double>())
            ("a,spacing-abs", "Spacing distance", cxxopts::value<double>())
            ("b,spacing-resolution", "Spacing specified as resolution of the largest axis aligned coordinate range", cxxopts::value<double>())
            ("ascii", "specifies that output files shall use ASCII mode, not binary (binary is default if available).", cxxopts::value<bool>())
            ("A,auto-offset", "translate the point cloud to the origin for better accuracy and visualization", cxxopts::value<bool>())
            ("S,skip-all-postprocessing", "Skip all postprocessing after the main reconstruction stage i.e., skip simplification, edge-flips and smoothing", cxxopts::value<bool>())
            ("e,maxEdgeLen", "Maximum edge length used by the postprocessing. Default: DBL_MAX (maximum reduction). Use 0 to skip mesh simplification", cxxopts::value<double>())
            ("h,help", "Print this help page.", cxxopts::value<bool>());
        // clang-format on
        cxxopts::ParseResult parsed(options.parse(argc, argv));
        // The option library reads any int, and the library behind the program would take a
        // negative count of steps for 0: refused here like a value that does not parse.
        if (parsed.count("numGrowSteps") && parsed["numGrowSteps"].as<int>() < 0)
            commandLineError("Option 'numGrowSteps' takes 0 or more steps, not " +
                             std::to_string(parsed["numGrowSteps"].as<int>()));
        return parsed;
    } catch (const cxxopts::exceptions::exception& e) {
        // Needs no return after it: commandLineError is declared [[noreturn]].
        commandLineError(e.what());
    }
}

void Params::commandLineError(const std::string& message)
{
    std::cout << "command line error: " << message << std::endl;
    // std::exit does not unwind the stack, so no catch block or destructor of a local object in
    // the callers runs.
    std::exit(1);
}

void Params::printHelp() const
{
    // The leading "./qorvel" is added when printing; the tabs inside each entry align the
    // explanations. The factor 2.0 is repeated here as plain text, so a changed default must be
    // edited here too.
    static const char* const examples[] = {
        "-r cloud.ply -o mesh.stl\t\t ...reconstruct with automatic density estimation with default factor 2.0",
        "-r cloud.ply -o mesh.stl -f 3.0\t\t ...reconstruct with automatic density estimation but apply factor 3.0",
        "-r cloud.ply -o mesh.stl -a 1.1\t\t ...reconstruct with absolute spacing 1.1",
        "-m input.stl -o output.stl -a 0.5\t ...melt the input file (ASCII-STL) with spacing 0.5",
        "-m input.stl -o output.stl -b 100\t ...melt the input file (ASCII-STL) with a resolution of 100x100x100",
        "-t input.stl -o output.ply -a 0.5\t ...convert the input file (ASCII-STL) to a point cloud with 0.5 spacing",
        "-t input.stl -o output.ply -b 100\t ...convert the input file (ASCII-STL) to a point cloud, use a 100x100x100 resolution"};
    std::cout << std::endl;
    // The empty group name must match the one given to add_options in parse, since options of
    // other groups would not be listed.
    std::cout << options.help({""}) << std::endl;
    std::cout << "\nExamples:" << std::endl;
    for (const char* example : examples) std::cout << "  ./qorvel " << example << std::endl;
}

// Being [[noreturn]] lets getVal end in its catch blocks without a value to return.
void Params::argumentError(const std::string& name, const std::string& message)
{
    std::cerr << "Argument error" << std::endl;
    // A missing -o, for example, gives: # getVal("output"), No value
    std::cerr << "# getVal(\"" << name << "\"), " << message << std::endl;
    std::exit(1);
}
