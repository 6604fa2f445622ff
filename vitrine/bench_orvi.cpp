// Times one frame of the character speaking, 4 s into its motion, beside a bare baseline
// (clearing the frame only) measured in the same run:
//     bench_orvi [runs [width height [device pixel ratio]]]
// with the size in logical pixels (800 x 600 at ratio 1 by default). The last line repeats the
// figures as JSON for the benchmark program.
#include "cena_do_orvi.h"
#include "voz/atlas_de_glifos.h"
#include "voz/orvi_pintor.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

struct Tempos {
    double mediana;
    double minimo;
};

// Median and fastest of `vezes` runs, in milliseconds: on a busy machine the fastest run is the
// one least disturbed by other work.
Tempos medir(int vezes, const std::function<void()>& trabalho) {
    std::vector<double> ms;
    ms.reserve(std::size_t(vezes));
    for (int i = 0; i < vezes; ++i) {
        QElapsedTimer relogio;
        relogio.start();
        trabalho();
        ms.push_back(double(relogio.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front()};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int vezes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    CenaDoOrvi cena;
    if (argc > 3) {
        cena.largura = std::clamp(std::atoi(argv[2]), 1, 8192);
        cena.altura = std::clamp(std::atoi(argv[3]), 1, 8192);
    }
    const double razao = argc > 4 ? std::clamp(std::atof(argv[4]), 1.0, 4.0) : 1.0;
    if (!registrarGeistMono())
        std::fputs("bench_orvi: Geist Mono missing, timing the fallback font\n", stderr);

    cena.estado = EstadoOrvi::falando;
    cena.fala = 0.6;
    const AnimaOrvi anima = animarCena(cena);
    AtlasDeGlifos atlas = AtlasDeGlifos::criar();
    OrviPintor pintor(anima, atlas);
    QImage quadro = quadroVazio(cena, razao);
    const QColor fundo = QColor::fromRgba(quadro.pixel(0, 0));

    const auto limpar = [&] { quadro.fill(fundo); };
    const auto quadroInteiro = [&] {
        quadro.fill(fundo);
        pintor.pintar(quadro);
    };
    quadroInteiro(); // warm caches and the frozen geometry
    const Tempos base = medir(vezes, limpar);
    const Tempos total = medir(vezes, quadroInteiro);
    std::printf("bench_orvi: %dx%d at ratio %g, falando 4 s, %d runs   median      fastest\n",
                cena.largura, cena.altura, razao, vezes);
    std::printf("  base (clear only):              %8.3f ms %8.3f ms\n", base.mediana, base.minimo);
    std::printf("  frame:                          %8.3f ms %8.3f ms\n", total.mediana,
                total.minimo);
    std::printf("{\"base_ms\": %.4f, \"base_min_ms\": %.4f, \"quadro_ms\": %.4f, "
                "\"quadro_min_ms\": %.4f}\n",
                base.mediana, base.minimo, total.mediana, total.minimo);
    return 0;
}
