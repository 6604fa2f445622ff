// Times one 800 x 600 frame of the character speaking, 4 s into its motion, beside a bare
// baseline (clearing the frame only) measured in the same run.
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
    if (!registrarGeistMono())
        std::fputs("bench_orvi: Geist Mono missing, timing the fallback font\n", stderr);

    CenaDoOrvi cena;
    cena.estado = EstadoOrvi::falando;
    cena.fala = 0.6;
    const AnimaOrvi anima = animarCena(cena);
    AtlasDeGlifos atlas = AtlasDeGlifos::criar();
    OrviPintor pintor(anima, atlas);
    QImage quadro = quadroVazio(cena);
    const QColor fundo = QColor::fromRgba(quadro.pixel(0, 0));

    const auto limpar = [&] { quadro.fill(fundo); };
    const auto quadroInteiro = [&] {
        quadro.fill(fundo);
        pintor.pintar(quadro);
    };
    quadroInteiro(); // warm caches and the frozen geometry
    const Tempos base = medir(vezes, limpar);
    const Tempos total = medir(vezes, quadroInteiro);
    std::printf("bench_orvi: 800x600 falando 4 s, %d runs   median      fastest\n", vezes);
    std::printf("  base (clear only):              %8.3f ms %8.3f ms\n", base.mediana, base.minimo);
    std::printf("  frame:                          %8.3f ms %8.3f ms\n", total.mediana,
                total.minimo);
    return 0;
}
