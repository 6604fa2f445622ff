// The portable Node.js of the cure: the release index, the verified download and the install.
#include "maquina/autocura.h"

#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "base/relogio.h"
#include "maquina/ambiente.h"
#include "maquina/processos.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The release index is some hundreds of kilobytes and a SHA-256 list a few; anything far
// larger is not what we asked for.
constexpr qint64 kTetoDoIndice = 16 * 1024 * 1024;
constexpr qint64 kTetoDaLista = 1024 * 1024;
// The fastest rate of "baixando_node" events.
constexpr qint64 kIntervaloDoProgressoDoNode = 500;

struct LimitesDoPedido {
    std::chrono::milliseconds abrir;    // until the request is sent
    std::chrono::milliseconds resposta; // from then until the status and headers
    std::chrono::milliseconds total;    // for all of it
};

LimitesDoPedido limitesDoIndice() {
    const auto& l = costuras().limitesDaCura;
    return {l.abrirIndice, l.respostaDoIndice, l.indice};
}

// A GET whose body is written, chunk by chunk, into `saida`, with a client of its own that is
// closed (its connections dropped) when this ends. True only for a whole 200 answer of at
// most `teto` bytes within the limits. `aoReceber` gets the bytes so far and the declared
// length (-1 when none) after each chunk.
QCoro::Task<bool> trazer(QUrl url, LimitesDoPedido limites, QIODevice* saida, qint64 teto,
                         std::function<void(qint64, qint64)> aoReceber = {}) {
    if (!AutoCura::enderecoPermitido(url.toString(), false))
        co_return false;
    // Deleted right here at the end: this resumes through the event queue, never inside one
    // of the reply's signals.
    auto cliente = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);
    // The bytes as the site stores them: the length and the digest are of those.
    req.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* resposta = cliente->get(req);

    Completador<> fim;
    bool falhou = false;
    qint64 recebidos = 0;
    const QDeadlineTimer prazo(limites.total);
    QTimer abrir, aguardar, total;
    for (QTimer* t : {&abrir, &aguardar, &total})
        t->setSingleShot(true);
    // Owns every connection below: none outlives the variables it points at.
    QObject contexto;
    auto desistir = [&] {
        if (fim.pronto())
            return;
        falhou = true;
        QObject::disconnect(resposta, nullptr, &contexto, nullptr);
        resposta->abort();
        fim.concluir();
    };
    auto status = [resposta] {
        return resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    auto chegouAlgo = [&] {
        abrir.stop();
        aguardar.stop();
    };
    QObject::connect(resposta, &QNetworkReply::requestSent, &contexto, [&] {
        if (abrir.isActive()) {
            abrir.stop();
            aguardar.start(limites.resposta);
        }
    });
    QObject::connect(resposta, &QNetworkReply::metaDataChanged, &contexto, chegouAlgo);
    QObject::connect(resposta, &QNetworkReply::readyRead, &contexto, [&] {
        chegouAlgo();
        const QByteArray pedaco = resposta->readAll();
        recebidos += pedaco.size();
        if (prazo.hasExpired() || recebidos > teto) {
            desistir();
            return;
        }
        // Another status's body is only drained: the answer is false once it ends.
        if (status() != 200)
            return;
        if (saida->write(pedaco) != pedaco.size()) {
            desistir();
            return;
        }
        if (aoReceber) {
            const QVariant tamanho = resposta->header(QNetworkRequest::ContentLengthHeader);
            aoReceber(recebidos, tamanho.isValid() ? tamanho.toLongLong() : -1);
        }
    });
    QObject::connect(resposta, &QNetworkReply::finished, &contexto, [&] { fim.concluir(); });
    QObject::connect(&abrir, &QTimer::timeout, &contexto, desistir);
    QObject::connect(&aguardar, &QTimer::timeout, &contexto, desistir);
    QObject::connect(&total, &QTimer::timeout, &contexto, desistir);
    abrir.start(limites.abrir);
    total.start(limites.total);
    co_await fim;

    if (falhou || resposta->error() != QNetworkReply::NoError || status() != 200)
        co_return false;
    // What arrived with the end of the reply, after its last readyRead.
    const QByteArray resto = resposta->readAll();
    recebidos += resto.size();
    co_return recebidos <= teto && saida->write(resto) == resto.size();
}

// A text of "v" and three decimal numbers, as the archives are named.
bool versaoDeArquivo(const QString& versao) {
    static const QRegularExpression forma(u"^v[0-9]+\\.[0-9]+\\.[0-9]+$"_s);
    return forma.match(versao).hasMatch();
}

// The digest that a SHA-256 list ("<hex>  <name>" per line) gives for `nome`; empty when none.
QByteArray digestoListado(const QByteArray& lista, const QString& nome) {
    for (const QByteArray& linha : lista.split('\n')) {
        const QList<QByteArray> campos = linha.simplified().split(' ');
        if (campos.size() != 2)
            continue;
        QByteArray arquivo = campos[1];
        if (arquivo.startsWith('*')) // sha256sum's binary mode mark
            arquivo.remove(0, 1);
        if (QString::fromUtf8(arquivo) == nome)
            return campos[0].toLower();
    }
    return {};
}

// Whether the archive's SHA-256 is the one that the release's list gives for its name.
QCoro::Task<bool> conferirDigesto(QString site, QString versao, QString nome, QString arquivo) {
    QBuffer lista;
    lista.open(QIODevice::WriteOnly);
    if (!co_await trazer(QUrl(site + u"/dist/"_s + versao + u"/SHASUMS256.txt"_s),
                         limitesDoIndice(), &lista, kTetoDaLista))
        co_return false;
    const QByteArray esperado = digestoListado(lista.data(), nome);
    if (esperado.size() != 64)
        co_return false;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        co_return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        co_return false;
    co_return hash.result().toHex() == esperado;
}

} // namespace

QString AutoCura::siteDoNode() {
    const QString s = costuras().siteDoNode;
    return s.isEmpty() ? siteOficialDoNode() : s;
}

QString AutoCura::repositorioDoFlutter() {
    const QString r = costuras().repositorioDoFlutter;
    return r.isEmpty() ? repositorioOficialDoFlutter() : r;
}

std::optional<QUrl> AutoCura::enderecoPermitido(const QString& endereco, bool arquivoAceito) {
    const QUrl url(endereco, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString esquema = url.scheme();
    if (esquema == u"https"_s && !url.host().isEmpty())
        return url;
    // Plain http only to this machine, by a literal address: a name could resolve elsewhere.
    if (esquema == u"http"_s && QHostAddress(url.host()).isLoopback())
        return url;
    if (esquema == u"file"_s && arquivoAceito && url.host().isEmpty() &&
        QDir::isAbsolutePath(url.path()))
        return url;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> AutoCura::versaoLtsDoNode() {
    QBuffer corpo;
    corpo.open(QIODevice::WriteOnly);
    if (!co_await trazer(QUrl(siteDoNode() + u"/download/release/index.json"_s), limitesDoIndice(),
                         &corpo, kTetoDoIndice))
        co_return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString texto = utf8(corpo.data());
    if (utf8.hasError())
        co_return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(texto.toUtf8());
    const QJsonArray versoes = doc.array();
    for (const QJsonValue& v : versoes) {
        const QJsonObject entrada = v.toObject();
        const QJsonValue lts = entrada.value(u"lts"_s);
        if (!lts.isString() || lts.toString().isEmpty())
            continue;
        const QJsonValue versao = entrada.value(u"version"_s);
        co_return versao.isString() ? versao.toString() : versao.toVariant().toString();
    }
    co_return std::nullopt;
}

QCoro::Task<QString> AutoCura::arquiteturaDoNode() {
    QStringList args;
    args << u"-m"_s;
    const SaidaCurta r = co_await Processos::rodarCurto(
        u"uname"_s, args, Ambiente::ambienteDosProbes(), costuras().limiteDoProbe, true);
    const QString maquina = QString::fromUtf8(r.saida).trimmed();
    co_return r.ok() && (maquina == u"aarch64"_s || maquina == u"arm64"_s) ? u"arm64"_s : u"x64"_s;
}

QCoro::Task<bool> AutoCura::baixar(QString endereco, QString arquivo) {
    QFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        co_return false;
    const auto& l = costuras().limitesDaCura;
    // From the epoch, so the first chunk reports at once.
    qint64 ultimoAviso = 0;
    // Named before the statement that awaits: GCC 12 destroys braced temporaries and lambdas
    // made there twice.
    const LimitesDoPedido limites{l.abrirDownload, l.respostaDoDownload, l.download};
    const std::function<void(qint64, qint64)> aoReceber = [&ultimoAviso](qint64 recebidos,
                                                                         qint64 tamanho) {
        const qint64 agora = Relogio::epochMs();
        if (tamanho <= 0 || agora - ultimoAviso <= kIntervaloDoProgressoDoNode)
            return;
        ultimoAviso = agora;
        const double fracao =
            std::clamp(static_cast<double>(recebidos) / static_cast<double>(tamanho), 0.0, 1.0);
        Q_EMIT eu()->progresso(ProgressoCura{fracao, u"baixando_node"_s});
    };
    const bool ok = co_await trazer(QUrl(endereco), limites, &f,
                                    std::numeric_limits<qint64>::max(), aoReceber);
    f.close();
    if (!ok) {
        f.remove();
        co_return false;
    }
    co_return QFileInfo::exists(arquivo);
}

QCoro::Task<bool> AutoCura::instalarNode() {
    const QString destino = pastaBins() + u"/node"_s;
    if (QFileInfo::exists(destino + u"/bin/node"_s)) {
        co_await aplicarPath();
        co_return true;
    }
    const auto site = enderecoPermitido(siteDoNode(), false);
    if (!site) {
        anotarDiagnostico(u"autocura: endereço do Node.js recusado ("_s + siteDoNode() + u")"_s);
        co_return false;
    }
    QString base = site->toString();
    while (base.endsWith(u'/'))
        base.chop(1);

    QString versao = versaoConhecidaDoNode();
    if (const auto lts = co_await versaoLtsDoNode()) {
        if (versaoDeArquivo(*lts))
            versao = *lts;
        else
            anotarDiagnostico(u"autocura: versão LTS estranha da rede ("_s + *lts +
                              u") — usando a conhecida"_s);
    }
    const QString pastaDoNode = u"node-"_s + versao + u"-linux-"_s + co_await arquiteturaDoNode();
    const QString nome = pastaDoNode + u".tar.gz"_s;

    // Removed with everything in it whenever this returns or throws.
    QTemporaryDir temporaria(QDir::tempPath() + u"/tolvendo_node-XXXXXX"_s);
    if (!temporaria.isValid())
        throw ErroArquivo(u"criar_pasta"_s, temporaria.errorString());
    const QString arquivo = temporaria.filePath(nome);
    if (!co_await baixar(base + u"/dist/"_s + versao + u"/"_s + nome, arquivo))
        co_return false;
    // Its programs go first on every PATH: only an archive that the release lists runs.
    if (!co_await conferirDigesto(base, versao, nome, arquivo)) {
        anotarDiagnostico(u"autocura: node baixado não confere (sha256)"_s);
        co_return false;
    }

    QStringList args;
    // No owners from the archive, also when we run as root.
    args << u"-xzf"_s << arquivo << u"-C"_s << temporaria.path() << u"--no-same-owner"_s;
    const SaidaCurta tar = co_await Processos::rodarCurto(
        u"tar"_s, args, Ambiente::ambienteDosProbes(), costuras().limitesDaCura.descompactar, true);
    if (!tar.ok())
        co_return false;
    const QFileInfo desempacotada(temporaria.filePath(pastaDoNode));
    if (!desempacotada.isDir() || desempacotada.isSymLink())
        co_return false;
    if (!co_await trocarPasta(desempacotada.filePath(), destino))
        co_return false;
    QFile node(destino + u"/bin/node"_s);
    node.setPermissions(node.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    co_await aplicarPath();
    co_return (co_await Ambiente::acharPrograma(u"node"_s)).has_value();
}
