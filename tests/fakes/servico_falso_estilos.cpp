/*
 * Makes the three files of a style template from its id alone and serves them as ordinary GET
 * routes. The pictures are drawn from a hash of the id and encoded in memory, so a test can call
 * the same static functions to get the content it should have received.
 */
#include "fakes/servico_falso.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>

using namespace Qt::Literals::StringLiterals;

namespace {

// A picture that differs per id, with enough detail that JPEG cannot squeeze it small.
QImage imagemDe(const QString& id, int largura, int altura) {
    // The hash has 32 bytes, picked by position: x=1, y=2 gives (7 + 26) % 32 = 1. The same id
    // therefore draws the same picture.
    const QByteArray semente = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256);
    QImage img(largura, altura, QImage::Format_RGB32);
    for (int y = 0; y < altura; ++y)
        for (int x = 0; x < largura; ++x) {
            const auto b = static_cast<unsigned char>(semente[(x * 7 + y * 13) % semente.size()]);
            img.setPixel(x, y,
                         qRgb((b + x * 5) & 0xff, (b * 3 + y * 3) & 0xff, (x * y + b) & 0xff));
        }
    return img;
}

// A missing format plugin ends the test run here, instead of serving an empty picture.
QByteArray codificar(const QImage& img, const char* formato) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    if (!img.save(&buf, formato))
        qFatal("servico_falso: no image writer for %s (Qt image format plugins missing?)", formato);
    return bytes;
}

// Any kind other than "jogo" and "app" falls into "sites".
QString pastaDe(const QString& tipo) {
    return tipo == u"jogo"_s ? u"jogos"_s : tipo == u"app"_s ? u"apps"_s : u"sites"_s;
}

} // namespace

QByteArray ServicoFalso::miniaturaDeEstilo(const QString& id) {
    return codificar(imagemDe(id, 16, 24), "WEBP");
}

QByteArray ServicoFalso::referenciaDeEstilo(const QString& id) {
    const QByteArray jpeg = codificar(imagemDe(id, 64, 96), "JPG");
    if (jpeg.size() <= 1000)
        qFatal("servico_falso: reference picture of %s too small", qPrintable(id));
    return jpeg;
}

QByteArray ServicoFalso::templateDeEstilo(const QString& id) {
    return u"@import url('https://fonts.googleapis.com/css2?family=Inter');\n"
           "export default function Modelo() {\n"
           "  return <main className=\"min-h-screen\" data-estilo=\"%1\">APP NAME</main>;\n"
           "}\n"_s.arg(id)
               .toUtf8();
}

// For "jogo" and id "x" the paths end in "jogos/x.webp", "jogos/ref/x.jpg" and "jogos/tsx/x.tsx".
// Contents are made once, at this call.
void ServicoFalso::servirEstilo(const QString& tipo, const QString& id) {
    const QString base = u"/assets/img/"_s + pastaDe(tipo) + u'/';
    rota("GET", base + id + u".webp"_s,
         RespostaFalsa::texto(miniaturaDeEstilo(id), 200, "image/webp"));
    rota("GET", base + u"ref/"_s + id + u".jpg"_s,
         RespostaFalsa::texto(referenciaDeEstilo(id), 200, "image/jpeg"));
    rota("GET", base + u"tsx/"_s + id + u".tsx"_s,
         RespostaFalsa::texto(templateDeEstilo(id), 200, "text/plain"));
}
