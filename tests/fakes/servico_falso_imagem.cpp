// The fake web service's image generator: a plain picture of the size and format asked for.
#include "fakes/servico_falso.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

using namespace Qt::Literals::StringLiterals;

namespace {

RespostaFalsa erroDaImagem(const QString& codigo, int status) {
    return RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, codigo}}, status);
}

} // namespace

// Keeps nothing between calls: the picture is drawn anew for each request, in one flat colour.
void ServicoFalso::imitarImagem() {
    rota("POST", QString::fromLatin1(caminhoDaImagem), [](const PedidoRecebido& p) {
        const std::optional<QByteArray> token = p.portador();
        // The token is checked before the fields, so a bad request without one gets 401, not 400.
        // Its value does not matter, only that it is not empty.
        if (!token || token->isEmpty())
            return erroDaImagem(u"sem_credencial"_s, 401);
        const QJsonObject pedido = p.json();
        const QString formato = pedido.value(u"formato"_s).toString();
        const int largura = pedido.value(u"largura"_s).toInt();
        const int altura = pedido.value(u"altura"_s).toInt();
        // A missing or non-numeric size reads as 0 and fails the lower bound. Sizes from 16 to
        // 4096 are accepted, both ends included, which also bounds the memory the picture takes.
        if (pedido.value(u"prompt"_s).toString().trimmed().isEmpty() ||
            (formato != u"png"_s && formato != u"jpeg"_s) || largura < 16 || largura > 4096 ||
            altura < 16 || altura > 4096)
            return erroDaImagem(u"campo"_s, 400);
        QImage imagem(largura, altura, QImage::Format_RGB32);
        imagem.fill(QColor(u"#3a7bd5"_s));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        imagem.save(&buffer, formato == u"png"_s ? "PNG" : "JPEG");
        return RespostaFalsa::texto(bytes, 200, formato == u"png"_s ? "image/png" : "image/jpeg");
    });
}
