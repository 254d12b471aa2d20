// Reads an image written by the chamfer and snake checks and runs, with every thread and with
// one: the chamfer distance with each mask, the snake's maps, or the snake itself. Results
// are written for the script to compare with numpy's and scipy's; the last line printed is a
// JSON object with the statuses (and the snake's contours).
//
// snake_dump <folder> chamfer <width> <height>
// snake_dump <folder> maps <width> <height> <bits> <edge ratio>
// snake_dump <folder> snake <width> <height> <bits> <edge ratio> <continuity> <curvature>
//            <distance> <edge> <refine 0|1> <period> <remove> <insert> <max iterations>
//   (the initial contour is read from contour.txt: one "x y" per line)

#include "zvimproc/operations/chamferdistance.h"
#include "zvimproc/operations/snake.h"
#include "zvimproc/operations/snake_p.h"

#include "dumptool.h"

#include "zvcore/buffers/scopedbuffer.h"

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace zv;

namespace {

bool Write(const std::string& path, const SxImageBuf& img)
{
    std::ofstream out(path, std::ios::binary);
    return quiltest::WriteSamples(out, img);
}

void UseThreads(int run, int threads) { omp_set_num_threads(run == 0 ? threads : 1); }

std::string Json(const QList<_point_<int>>& contour)
{
    std::ostringstream out;
    out << "[";
    for (int i = 0; i < contour.size(); ++i)
        out << (i ? ", " : "") << "[" << contour[i].x << ", " << contour[i].y << "]";
    out << "]";
    return out.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s folder chamfer|maps|snake width height ...\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const std::string mode = argv[2];
    const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    const int threads = omp_get_max_threads();
    const char* names[2] = {"", "1"};
    std::ostringstream json;

    if (mode == "chamfer") {
        ScopedBuffer src, dst;
        if (quiltest::AllocPacked(src.buf, w, h, 1, eUInt8, 8) ||
            quiltest::AllocPacked(dst.buf, w, h, 1, eDouble, 64))
            return 3;
        if (!quiltest::ReadInto(dir + "mask.raw", src.buf))
            return 4;
        json << "{";
        for (int mask = 0; mask <= 4; ++mask) {
            json << (mask ? ", " : "") << "\"" << mask << "\": [";
            for (int run = 0; run < 2; ++run) {
                UseThreads(run, threads);
                json << (run ? ", " : "") << ChamferDistance(src.buf, dst.buf, ExChamferMask(mask));
                if (!Write(dir + "chamfer" + names[run] + "_" + std::to_string(mask) + ".out",
                           dst.buf))
                    return 5;
            }
            json << "]";
        }
        json << "}";
        std::printf("%s\n", json.str().c_str());
        return 0;
    }

    if (argc < 7)
        return 2;
    const int bits = std::atoi(argv[5]);
    const double ratio = std::atof(argv[6]);
    ScopedBuffer image;
    if (quiltest::AllocPacked(image.buf, w, h, 1, quiltest::SampleTypeForBits(bits), bits))
        return 3;
    if (!quiltest::ReadInto(dir + "image.raw", image.buf))
        return 4;

    if (mode == "maps") {
        json << "{\"maps\": [";
        for (int run = 0; run < 2; ++run) {
            UseThreads(run, threads);
            improc::SnakeMaps maps;
            json << (run ? ", " : "") << improc::MakeSnakeMaps(image.buf, ratio, maps);
            const std::string n = names[run];
            if (!Write(dir + "gradient" + n + ".out", maps.gradient.buf) ||
                !Write(dir + "edges" + n + ".out", maps.edges.buf) ||
                !Write(dir + "distance" + n + ".out", maps.distance.buf) ||
                !Write(dir + "energy" + n + ".out", maps.energy.buf))
                return 5;
        }
        json << "]}";
    } else if (mode == "snake" && argc == 16) {
        SxSnakeParams params;
        params.edgeRatio = ratio;
        params.continuityWeight = std::atof(argv[7]);
        params.curvatureWeight = std::atof(argv[8]);
        params.distanceWeight = std::atof(argv[9]);
        params.edgeWeight = std::atof(argv[10]);
        params.refine = std::atoi(argv[11]) != 0;
        params.refinePeriod = std::atoi(argv[12]);
        params.removeDistance = std::atoi(argv[13]);
        params.insertDistance = std::atoi(argv[14]);
        params.maxIterations = std::atoi(argv[15]);
        QList<_point_<int>> initial;
        std::ifstream in(dir + "contour.txt");
        for (int x, y; in >> x >> y;)
            initial.append({x, y});
        json << "{";
        for (int run = 0; run < 2; ++run) {
            UseThreads(run, threads);
            QList<_point_<int>> result;
            const unsigned int status = SnakeImage(image.buf, params, initial, result);
            json << (run ? ", " : "") << "\"status" << names[run] << "\": " << status
                 << ", \"contour" << names[run] << "\": " << Json(result);
        }
        json << "}";
    } else {
        return 2;
    }
    std::printf("%s\n", json.str().c_str());
    return 0;
}
