#include "agente/previa.h"

#include "base/arquivos.h"
#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "dados/projetos.h"
#include "maquina/ambiente.h"
#include "maquina/maquina.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {
// A server that never ends a line keeps only this much of it for the address.
constexpr qsizetype kMaiorLinhaAberta = 4096;
// Of a server that stopped by itself, the lines shown with the notice.
constexpr qsizetype kLinhasDaParada = 8;
} // namespace

QString arquivoUrlDaPrevia(const QString& pastaDoProjeto) {
    // cleanPath is lexical: it collapses separators, drops "." and a trailing "/", resolves
    // ".." against the segment before it, and neither follows links nor makes a path absolute.
    const QByteArray normal = QDir::cleanPath(pastaDoProjeto).toUtf8();
    const QString nome =
        QString::fromLatin1(QCryptographicHash::hash(normal, QCryptographicHash::Sha1).toHex())
            .left(16);
    const QString pasta = pastaSuporteDoApp() + u"/previas"_s;
    if (!QDir().mkpath(pasta))
        throw ErroArquivo(u"previa_pasta"_s, pasta);
    return pasta + u'/' + nome + u".url"_s;
}

Previa::Previa(ProjetoLocalPtr projeto, QObject* pai)
    : QObject(pai), m_projeto(std::move(projeto)) {}

Previa::~Previa() {
    parar();
}

bool Previa::noAr() const {
    return m_processo && !m_processo->exitCode();
}

bool Previa::sabeRodar() const {
    const TipoProjeto tipo = Projetos::eu().tipoAtual(*m_projeto);
    return tipo != TipoProjeto::outro && tipo != TipoProjeto::pessoal;
}

std::optional<QString> Previa::acharEndereco(const QString& trecho) {
    // Servers colour their output when they think a terminal or a CI reads it, and Vite
    // colours the port apart from the host: the codes go before the address is read.
    static const QRegularExpression cores(
        u"\\x{1B}(?:\\[[0-?]*[ -/]*[@-~]|\\][^\\x{07}\\x{1B}]*(?:\\x{07}|\\x{1B}\\\\)|[@-_])"_s);
    // Case-sensitive on purpose: "0.0.0.0" and upper-case hosts are not addresses to open.
    static const QRegularExpression padrao(
        u"https?://(localhost|127\\.0\\.0\\.1|\\[::1\\])(:\\d+)?[^\\s\\x{1B}]*"_s);
    const QRegularExpressionMatch m = padrao.match(QString(trecho).remove(cores));
    if (!m.hasMatch())
        return std::nullopt;
    QString url = m.captured(0);
    while (!url.isEmpty() && (url.back() == u'/' || url.back().isSpace()))
        url.chop(1);
    return url;
}

QCoro::Task<> Previa::subir() {
    if (noAr() || m_subindo)
        co_return;
    m_subindo = true;
    m_erro.reset();
    m_parada.reset();
    m_pararPedido = nullptr;
    m_url.reset();
    m_linhaAberta.clear();
    emit mudou();

    QString programa;
    QStringList argumentos;
    switch (Projetos::eu().tipoAtual(*m_projeto)) {
    case TipoProjeto::web:
        programa = u"npm"_s;
        argumentos = QStringList{u"run"_s, u"dev"_s};
        break;
    case TipoProjeto::flutter:
        programa = u"flutter"_s;
        argumentos = QStringList{u"run"_s, u"-d"_s, u"chrome"_s};
        break;
    default:
        m_subindo = false;
        m_erro = u"sem_receita"_s;
        emit mudou();
        co_return;
    }

    auto vivo = guarda(this);
    const std::optional<QString> caminho = co_await Ambiente::caminhoDe(programa);
    if (!vivo)
        co_return;
    if (!caminho) {
        m_subindo = false;
        m_erro = u"sem_ferramenta"_s;
        emit mudou();
        co_return;
    }

    const QString pasta = m_projeto->pasta;
    ProcessoVivoPtr p = co_await Maquina::eu().rodar(*caminho, argumentos, pasta, u"prévia"_s);
    if (!vivo) {
        // Closed while the server was starting: nobody would ever stop it.
        p->matar();
        co_return;
    }
    m_processo = p;
    m_subindo = false;
    emit mudou();

    const ProcessoVivo* bruto = p.get();
    connect(bruto, &ProcessoVivo::fluxo, this,
            [this, bruto](const QString& trecho) { aoFluxo(bruto, trecho); });
    connect(bruto, &ProcessoVivo::terminou, this, [this, bruto](int) { aoSair(bruto); });
    // A program that could not start has already ended with 127.
    if (p->exitCode())
        aoSair(bruto);
}

void Previa::aoFluxo(const ProcessoVivo* p, const QString& trecho) {
    // Only the current server speaks for this preview; later addresses are ignored.
    if (p != m_processo.get() || m_url)
        return;
    // Output comes in pieces that may cut an address in two: only whole lines are read.
    m_linhaAberta += trecho;
    const qsizetype fim =
        std::max(m_linhaAberta.lastIndexOf(u'\n'), m_linhaAberta.lastIndexOf(u'\r'));
    if (fim < 0) {
        if (m_linhaAberta.size() > kMaiorLinhaAberta)
            m_linhaAberta = m_linhaAberta.right(kMaiorLinhaAberta);
        return;
    }
    const QString linhas = m_linhaAberta.left(fim + 1);
    m_linhaAberta.remove(0, fim + 1);
    const std::optional<QString> url = acharEndereco(linhas);
    if (!url)
        return;
    m_url = url;
    emit mudou();
    _anotarUrl(m_url);
}

void Previa::aoSair(const ProcessoVivo* p) {
    if (p != m_processo.get())
        return;
    if (p != m_pararPedido) {
        // Ended by itself: the person is told in the tab, and the log keeps why.
        m_parada = Parada{.codigo = p->exitCode().value_or(-1),
                          .ultimasLinhas = p->ultimasLinhas(kLinhasDaParada)};
        anotarDiagnostico(u"prévia: o servidor de %1 parou sozinho (código %2)"_s.arg(
            m_projeto->id, QString::number(m_parada->codigo)));
    }
    m_url.reset();
    _anotarUrl(std::nullopt);
    emit mudou();
}

void Previa::parar() {
    if (m_processo) {
        m_pararPedido = m_processo.get();
        m_processo->matar();
    }
    m_parada.reset();
    m_url.reset();
    _anotarUrl(std::nullopt);
    emit mudou();
}

void Previa::_anotarUrl(const std::optional<QString>& url) const {
    // The preview keeps going whatever happens to its address file.
    try {
        const QString arquivo = arquivoUrlDaPrevia(m_projeto->pasta);
        if (!url) {
            QFile::remove(arquivo);
            return;
        }
        // Replaced whole, so the preview tool never reads half an address.
        gravarInteiro(arquivo, url->toUtf8());
    } catch (...) {
    }
}
