// Runs zvcore's numerical helpers on the jobs read from standard input, one a line, for the
// comparison with scipy (check_numerics.py). Prints one JSON object a line:
//
//   smooth WINDOW ORDER v0 v1 ...    {"status": ..., "output": [...]} (the array form into zeros)
//   gauss N x0 ... xN-1 y0 ... yN-1  {"status": ..., "amplitude": ..., "centre": ..., "sigma": ...}

#include "zvcore/core/system/numerics.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string job;
        in >> job;
        if (job == "smooth") {
            int window = 0, order = 0;
            in >> window >> order;
            std::vector<double> input;
            for (double v = 0; in >> v;)
                input.push_back(v);
            std::vector<double> output(input.size(), 0.0);
            const unsigned int status = zv::SavitzkyGolaySmooth(input.data(), output.data(),
                                                                int(input.size()), window, order);
            std::printf("{\"status\": %u, \"output\": [", status);
            for (std::size_t i = 0; i < output.size(); ++i)
                std::printf("%s%.17g", i ? ", " : "", output[i]);
            std::printf("]}\n");
        } else if (job == "gauss") {
            int n = 0;
            in >> n;
            std::vector<double> values;
            for (double v = 0; in >> v;)
                values.push_back(v);
            QList<double> x, y;
            for (int i = 0; i < n && std::size_t(n + i) < values.size(); ++i) {
                x.append(values[std::size_t(i)]);
                y.append(values[std::size_t(n + i)]);
            }
            double amplitude = 0, centre = 0, sigma = 0;
            const unsigned int status = zv::FitGauss(x, y, amplitude, centre, sigma);
            std::printf(
                "{\"status\": %u, \"amplitude\": %.17g, \"centre\": %.17g, \"sigma\": %.17g}\n",
                status, amplitude, centre, sigma);
        } else {
            std::fprintf(stderr, "unknown job: %s\n", job.c_str());
            return 2;
        }
    }
    return 0;
}
