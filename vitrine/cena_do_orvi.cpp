/*
 * Prepares what is needed to paint one still: a state looked up by name, the font, the motion and
 * the background. The motion and the frame are built separately from the same scene, so both calls
 * must get the same CenaDoOrvi. The font has to be registered before text is drawn with it.
 */
#include "cena_do_orvi.h"

#include "base/nomes.h"

#include <QDirIterator>
#include <QFontDatabase>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

std::optional<EstadoOrvi> estadoDoNome(const QString& nome) {
    static const TabelaDeNomes<EstadoOrvi> nomes{
        {EstadoOrvi::desligado, u"desligado"_s}, {EstadoOrvi::conectando, u"conectando"_s},
        {EstadoOrvi::parado, u"parado"_s},       {EstadoOrvi::ouvindo, u"ouvindo"_s},
        {EstadoOrvi::falando, u"falando"_s},     {EstadoOrvi::trabalhando, u"trabalhando"_s},
        {EstadoOrvi::dormindo, u"dormindo"_s},
    };
    return nomes.valor(nome);
}

bool registrarGeistMono() {
    // Wherever the assets keep it; the first in path order, so every run takes the same file.
    QStringList achados;
    QDirIterator it(u":/assets"_s, {u"GeistMono-Regular.ttf"_s}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        achados << it.next();
    achados.sort();
    return !achados.isEmpty() && QFontDatabase::addApplicationFont(achados.first()) >= 0;
}

AnimaOrvi animarCena(const CenaDoOrvi& cena) {
    AnimaOrvi anima(cena.semente);
    anima.estado = cena.estado;
    anima.nivelOrvi = cena.fala;
    anima.nivelVoce = cena.voz;
    // Comes last, since the motion is advanced with the state and levels set above.
    anima.avancar(cena.tempo);
    return anima;
}

QImage quadroVazio(const CenaDoOrvi& cena, double razao) {
    // Rounds to whole pixels: a width of 101 at ratio 1.5 gives 152.
    QImage quadro(int(std::lround(cena.largura * razao)), int(std::lround(cena.altura * razao)),
                  QImage::Format_ARGB32_Premultiplied);
    quadro.setDevicePixelRatio(razao);
    quadro.fill(QColor::fromRgba(0xFF06070B));
    return quadro;
}
