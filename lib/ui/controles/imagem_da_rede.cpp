#include "ui/controles/imagem_da_rede.h"

#include "base/costuras.h"
#include "nucleo/api.h"

#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

// Larger files are shown but not kept: the run's memory holds only thumbnails and the like.
constexpr qsizetype kMaiorGuardado = 1024 * 1024;
// A picture larger than this is refused while it comes in.
constexpr qint64 kMaiorImagem = 16 * 1024 * 1024;

struct _Baixa {
    QPointer<QNetworkReply> resposta;
    QList<QPointer<ImagemDaRede>> esperando;
};

QHash<QString, QByteArray>& _imagensGuardadas() {
    static QHash<QString, QByteArray> guardados;
    return guardados;
}

QHash<QString, _Baixa>& _baixasEmCurso() {
    static QHash<QString, _Baixa> emCurso;
    return emCurso;
}

void _terminarBaixa(const QString& endereco, QNetworkReply* resposta) {
    auto it = _baixasEmCurso().find(endereco);
    if (it == _baixasEmCurso().end() || it->resposta != resposta)
        return;
    const QList<QPointer<ImagemDaRede>> esperando = it->esperando;
    _baixasEmCurso().erase(it);
    resposta->deleteLater();
    const int status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = resposta->error() == QNetworkReply::NoError && status == 200;
    const QByteArray bytes = ok ? resposta->readAll() : QByteArray();
    if (ok && bytes.size() <= kMaiorGuardado)
        _imagensGuardadas().insert(endereco, bytes);
    for (const QPointer<ImagemDaRede>& i : esperando)
        if (i)
            ok ? emit i->chegou(bytes) : emit i->falhou();
}

} // namespace

ImagemDaRede::ImagemDaRede(QString endereco, QObject* dono)
    : QObject(dono), m_endereco(std::move(endereco)) {
    // Answered: no download of this address waits on it any more (connected before any
    // listener, so it holds when they run).
    connect(this, &ImagemDaRede::chegou, this, [this] { m_esperando = false; });
    connect(this, &ImagemDaRede::falhou, this, [this] { m_esperando = false; });
}

ImagemDaRede::~ImagemDaRede() {
    if (!m_esperando)
        return;
    auto it = _baixasEmCurso().find(m_endereco);
    if (it == _baixasEmCurso().end())
        return;
    it->esperando.removeIf([this](const QPointer<ImagemDaRede>& i) { return !i || i == this; });
    if (!it->esperando.isEmpty())
        return;
    // Nobody shows it any more: stop the transfer rather than let it finish for nothing.
    QPointer<QNetworkReply> resposta = it->resposta;
    _baixasEmCurso().erase(it);
    // Its finished signal finds no download left and does nothing; a plain disconnect() would
    // also cut the reply's own link to the network thread, and the abort would never arrive.
    if (resposta) {
        resposta->abort();
        resposta->deleteLater();
    }
}

void ImagemDaRede::pedir() {
    if (const auto g = _imagensGuardadas().constFind(m_endereco);
        g != _imagensGuardadas().constEnd()) {
        emit chegou(*g);
        return;
    }
    if (m_esperando)
        return;
    m_esperando = true;
    auto it = _baixasEmCurso().find(m_endereco);
    if (it != _baixasEmCurso().end()) {
        it->esperando << this;
        return;
    }
    // Public files: a plain GET without the service's credentials, following redirects
    // within the service's origin only, as the other downloads of style files do.
    QNetworkRequest pedido{QUrl(m_endereco)};
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                        QNetworkRequest::UserVerifiedRedirectPolicy);
    pedido.setTransferTimeout(int(costuras().limiteDoEstilo.count()));
    QNetworkReply* resposta = Api::cliente().get(pedido);
    Api::acompanhar(resposta);
    _baixasEmCurso().insert(m_endereco, _Baixa{resposta, {this}});
    const QString endereco = m_endereco;
    QObject::connect(resposta, &QNetworkReply::downloadProgress, resposta,
                     [resposta](qint64 recebidos, qint64) {
                         if (recebidos > kMaiorImagem)
                             resposta->abort();
                     });
    QObject::connect(resposta, &QNetworkReply::finished, resposta,
                     [endereco, resposta] { _terminarBaixa(endereco, resposta); });
}
