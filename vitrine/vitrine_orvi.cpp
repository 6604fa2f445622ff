// Paints the character offscreen into a PNG: the same arguments give the same bytes.
#include "cena_do_orvi.h"
#include "voz/atlas_de_glifos.h"
#include "voz/orvi_pintor.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <algorithm>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

// Turns command line options into a scene, animates it, paints the result into an image and saves
// that. The exit code is 0 once the file is written, 1 when the font is missing or the save fails,
// and 2 for bad arguments. The order matters: arguments are checked before any drawing, the font
// is registered before the glyph atlas is created, and the painter is gone before the atlas is
// discarded.
int main(int argc, char** argv) {
    // Headless by default: it draws into an image, never on a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen while this object is constructed, so the variable must be set
    // before it.
    QGuiApplication app(argc, argv);

    QCommandLineParser linha;
    linha.setApplicationDescription(u"Paints the character into a PNG."_s);
    linha.addHelpOption();
    const QCommandLineOption saida(u"saida"_s, u"PNG file to write."_s, u"arquivo"_s);
    const QCommandLineOption largura(u"largura"_s, u"Width in logical pixels."_s, u"px"_s,
                                     u"800"_s);
    const QCommandLineOption altura(u"altura"_s, u"Height in logical pixels."_s, u"px"_s, u"600"_s);
    const QCommandLineOption estado(
        u"estado"_s, u"desligado, conectando, parado, ouvindo, falando, trabalhando or dormindo."_s,
        u"estado"_s, u"parado"_s);
    const QCommandLineOption tempo(u"tempo"_s, u"Seconds into the motion."_s, u"s"_s, u"4"_s);
    const QCommandLineOption semente(u"semente"_s, u"Seed of blinks and glances."_s, u"n"_s,
                                     u"1"_s);
    const QCommandLineOption fala(u"fala"_s, u"The character's speech level, 0..1."_s, u"nivel"_s,
                                  u"0"_s);
    const QCommandLineOption voz(u"voz"_s, u"The person's voice level, 0..1."_s, u"nivel"_s,
                                 u"0"_s);
    const QCommandLineOption razao(
        u"razao"_s, u"Device pixel ratio, 1..4: the PNG has that many pixels per logical one."_s,
        u"razao"_s, u"1"_s);
    linha.addOptions({saida, largura, altura, estado, tempo, semente, fala, voz, razao});
    // Exits the program by itself for --help or an unknown option, so the code below sees only
    // options that parsed.
    linha.process(app);

    CenaDoOrvi cena;
    // One slot for each numeric option. Text such as 12px makes the conversion return 0 and clear
    // its slot, which the check below catches.
    bool ok[7] = {};
    cena.largura = linha.value(largura).toInt(&ok[0]);
    cena.altura = linha.value(altura).toInt(&ok[1]);
    cena.tempo = linha.value(tempo).toDouble(&ok[2]);
    cena.semente = linha.value(semente).toUInt(&ok[3]);
    cena.fala = linha.value(fala).toDouble(&ok[4]);
    cena.voz = linha.value(voz).toDouble(&ok[5]);
    const double pixelsPorPonto = linha.value(razao).toDouble(&ok[6]);
    const auto qual = estadoDoNome(linha.value(estado));
    // The limit holds for the logical size and for the scaled one: a width of 4096 at ratio 2
    // gives 8192 and passes, while 4097 gives 8194 and is refused. A time or ratio of nan also
    // fails, as its comparisons are false.
    const bool valido =
        std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) && qual &&
        cena.largura > 0 && cena.altura > 0 && cena.largura <= 8192 && cena.altura <= 8192 &&
        cena.tempo >= 0 && cena.tempo <= 3600 && pixelsPorPonto >= 1 && pixelsPorPonto <= 4 &&
        cena.largura * pixelsPorPonto <= 8192 && cena.altura * pixelsPorPonto <= 8192;
    if (!valido || !linha.isSet(saida)) {
        std::fputs("vitrine_orvi: bad arguments (see --help)\n", stderr);
        return 2;
    }
    // Dereferenced only here, after the check above has ruled out an unknown state name.
    cena.estado = *qual;
    if (!registrarGeistMono()) {
        std::fputs("vitrine_orvi: the Geist Mono font is missing from the assets\n", stderr);
        return 1;
    }

    const AnimaOrvi anima = animarCena(cena);
    AtlasDeGlifos atlas = AtlasDeGlifos::criar();
    QImage quadro = quadroVazio(cena, pixelsPorPonto);
    {
        // The inner block ends the painter's life before the atlas it was given is discarded.
        OrviPintor pintor(anima, atlas);
        pintor.pintar(quadro);
    }
    atlas.descartar();
    // The format is named outright, so the path's extension does not decide it: a name ending in
    // .jpg still receives PNG data.
    if (!quadro.save(linha.value(saida), "PNG")) {
        std::fputs("vitrine_orvi: could not write the PNG\n", stderr);
        return 1;
    }
    return 0;
}
