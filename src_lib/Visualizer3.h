// Visualizer3: writes Geomview OOGL files, one LIST object that groups VECT objects (points and
// segments) and OFF/COFF objects (triangles).
//
// A view is a local object of its writer: the constructor opens the file and starts the LIST,
// the destructor closes it. The colour arguments are the texts below ("r g b a", written
// verbatim) or VERTEXCOLORS, which colours every vertex with its point's own colour.
#pragma once

#include <atomic>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "OutputFile.h"
#include "Point3.h"
#include "Segment3.h"

namespace VELTH_QORVEL
{

class Calc;
class REdge;

class Visualizer3
{
public:
    // Opens name and writes the start of the LIST. Without authorisation no file is touched: it
    // reports the attempt and throws QorvelBugException. A file that cannot be opened leaves the
    // view invalid; the writers then have no effect. The view replaces a file of that name only
    // once it is closed complete.
    Visualizer3(const std::string& name, Calc* pCalc, bool bAuthorized);
    // Closes the file, unless an exception is leaving the view's scope: an incomplete view then
    // replaces nothing.
    ~Visualizer3();
    Visualizer3(const Visualizer3&) = delete;
    Visualizer3& operator=(const Visualizer3&) = delete;

    bool isValid() const { return bValid; }
    Calc* getCalc() const { return pCalc; }
    // Whether triangle objects written from now on get the dark back-face material.
    void setBackfaces(bool b) { bBackfaces = b; }
    // Significant digits of the coordinates written from now on (15 unless set); colours keep 15.
    void setCoordinateDigits(int digits) { coordDigits = digits; }

    bool openFile(const std::string& name);
    // Closes the LIST and puts the file in place; true when everything written reached it, else
    // an error message with the system's reason.
    bool closeFile();

    // The colour text of index 0..26 (other indices wrap around).
    static std::string getColor(int index);
    // Cycles through the colours, skipping black, purple, light gray and white.
    static std::string getNextColor();

    void writePoints(const std::vector<Point3>& points, unsigned int size, const std::string& colour);
    void writePoint(const Point3& point, unsigned int size, const std::string& colour);
    void writeSegments(const std::vector<Segment3>& segments, const std::string& colour, bool withEndPoints);
    // Each edge as the segment from its first to its second vertex, in order.
    void writeSegments(const std::vector<REdge*>& edges, const std::string& colour, bool withEndPoints);
    // A braced list, the empty one included, is a list of segments, not of edges.
    void writeSegments(std::initializer_list<Segment3> segments, const std::string& colour, bool withEndPoints)
    {
        writeSegments(std::vector<Segment3>(segments), colour, withEndPoints);
    }
    // Unshared triangles of three consecutive corners each; trailing corners that do not make a
    // whole triangle are written as vertices but used by no face.
    void writeTriangles(const std::vector<Point3>& corners, const std::string& colour, bool withNormals);
    void writeTriangles(const std::vector<Point3*>& corners, const std::string& colour, bool withNormals);
    void startList(size_t numVertices, size_t numFaces, bool edges, bool vertexColours);
    void endList();

    static constexpr const char* VERTEXCOLORS = "VERTEXCOLORS";
    static constexpr const char* CLIGHTBLUE = "0 0.70 .9 0.5";
    static constexpr const char* CDARKBLUE = "0 0.2 .85 0.5";
    static constexpr const char* CYELLOW = "1 1 0 0.5";
    static constexpr const char* CPINK = "1 0.411 0.705 0.5";
    static constexpr const char* CBLACK = "0.1 0.1 0.1 0.5";
    static constexpr const char* CLIGHTBROWN = "0.823 0.705 0.549 0.5";
    static constexpr const char* CDARKBROWN = "0.545 0.271 0.074 0.5";
    static constexpr const char* CORANGE = "1 0.627 0 0.5";
    static constexpr const char* CPURPLE = "0.627 0.125 0.941 0.5";
    static constexpr const char* CGRAY = ".745 .745 .745 0.5";
    static constexpr const char* CLIGHTGRAY = ".645 .645 .645 0.5";
    static constexpr const char* CRED = "1 0 0 0.5";
    static constexpr const char* CGREEN = "0 1 0 0.5";
    static constexpr const char* CWHITE = "1 1 1 0.5";
    static constexpr const char* CCRIMSON = ".86 .08 .24 0.5";
    static constexpr const char* CDARKORANGE = "1 .55 0 0.5";
    static constexpr const char* CGOLDENROD = ".85 .65 .13 0.5";
    static constexpr const char* COLIVE = ".5 .5 .0 0.5";
    static constexpr const char* CLAWNGREEN = "0.49\t0.99 0.00 0.5";
    static constexpr const char* CGREENYELLOW = "0.68 1.00 0.18 0.5";
    static constexpr const char* CPALEGREEN = "0.60\t0.98 0.60 0.5";
    static constexpr const char* CMEDSPRINGGREEN = "0.00 0.98 0.60 0.5";
    static constexpr const char* CLIGHTSEAGREAN = "0.13 0.70 0.67 0.5";
    static constexpr const char* CCYAN = "0.00 1.00 1.00 0.5";
    static constexpr const char* CSTEELBLUE = "0.27 0.51 0.71 0.5";
    static constexpr const char* MIDNIGHTBLUE = "0.10 0.10 0.44 0.5";
    static constexpr const char* CWHEAT = "0.96 0.87 0.7 0.5";

private:
    void writeColor(const Point3& p);
    // x, y and z separated by blanks, with the coordinate digits.
    void writeXYZ(const Point3& p);
    // The body of both writeTriangles; corner(k) gives the k-th corner as a Point3.
    template <typename CornerAt>
    void writeTrianglesOf(size_t n, CornerAt corner, const std::string& colour, bool withNormals);

    OutputFile file;
    std::ostream& viewFile;
    std::string fileName;
    // Exceptions in flight when the view was made: one more at destruction means an unwinding.
    int numUncaught;
    int coordDigits;
    bool bBackfaces;
    Calc* pCalc;
    bool bAuthorized;
    bool bValid;

    static std::atomic<int> nextColor;
};

} // namespace VELTH_QORVEL
