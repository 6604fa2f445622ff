#include "atualizacao/atualizador.h"

#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "base/nomes.h"
#include "base/pastas.h"
#include "nucleo/analytics.h"
#include "nucleo/api.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "plataforma/sistema.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QNetworkAccessManager>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kDispensada = u"atualizacao_dispensada"_s;

void anotar(const QString& texto) {
    anotarDiagnostico(u"atualização: "_s + texto);
}

// The manifest source of the application: the remote configuration, fetched again, and
// the "app_desktop" section of whichever copy is then in force.
QCoro::Task<ManifestoDaFonte> _doServidor() {
    const bool ok = co_await Api::atualizarConfig();
    const ConfigRemota& config = ConfigRemota::atual();
    if (!config.appDesktop())
        co_return ManifestoDaFonte{std::nullopt, ok};
    co_return ManifestoDaFonte{
        Manifesto::doJson(*config.appDesktop(), QUrl(config.enderecoEfetivo())), ok};
}

bool emTrabalho(FaseAtualizacao fase) {
    return fase == FaseAtualizacao::baixando || fase == FaseAtualizacao::instalando;
}

} // namespace

QString nomeDaFase(FaseAtualizacao fase) {
    static const TabelaDeNomes<FaseAtualizacao> nomes{
        {FaseAtualizacao::parado, u"parado"_s},
        {FaseAtualizacao::conferindo, u"conferindo"_s},
        {FaseAtualizacao::atualizado, u"atualizado"_s},
        {FaseAtualizacao::disponivel, u"disponivel"_s},
        {FaseAtualizacao::baixando, u"baixando"_s},
        {FaseAtualizacao::pronto, u"pronto"_s},
        {FaseAtualizacao::instalando, u"instalando"_s},
        {FaseAtualizacao::erro, u"erro"_s},
    };
    return nomes.nome(fase);
}

QString FalhaAtualizacao::texto() const {
    return u"FalhaAtualizacao("_s + codigo() +
           (detalhe().isEmpty() ? QString() : u": "_s + detalhe()) + u')';
}

Atualizador::Atualizador(QObject* pai)
    : QObject(pai), fonte(_doServidor),
      sistema(Plataforma::sistema() == u"macos"_s ? SistemaDoApp::macos : SistemaDoApp::linux),
      abrirEndereco([](const QUrl& endereco) { return QDesktopServices::openUrl(endereco); }),
      m_cliente(new QNetworkAccessManager(this)) {
    connect(&m_periodico, &QTimer::timeout, this,
            [this] { rodarSolto(conferir(false), u"atualização"_s); });
}

Atualizador::~Atualizador() = default;

Atualizador& Atualizador::eu() {
    // Lives for the whole run, owned by the application object.
    static Atualizador* unico = new Atualizador(QCoreApplication::instance());
    return *unico;
}

QString Atualizador::pasta() {
    if (!m_pasta)
        m_pasta = QDir(pastaSuporteDoApp()).filePath(u"atualizacoes"_s);
    return *m_pasta;
}

QCoro::Task<> Atualizador::iniciar() {
    if (m_iniciado)
        co_return;
    m_iniciado = true;
    auto vivo = guarda(this);
    try {
        if (!versaoAtual)
            versaoAtual = Versao::doTexto(pacote.versaoCompleta()).value_or(Versao());
        if (!bundleId)
            bundleId = pacote.identificador;
        // The running program's signing team is read once its signature can be checked;
        // until then it has none, and the offer's own team is what a download must carry.
        anotar(u"versão "_s + versaoAtual->completa() + u" bundle="_s + bundleId.value_or(u"?"_s) +
               u" time="_s + teamId.value_or(u"—"_s));
    } catch (const std::exception& e) {
        anotar(u"versão ilegível: "_s + textoDoErro(e));
    }
    co_await conferir(false);
    if (!vivo)
        co_return;
    // Counted from the end of the first check, so a slow first answer never overlaps the next.
    m_periodico.start(periodo);
}

QCoro::Task<> Atualizador::conferir(bool manual) {
    if (emTrabalho(m_fase) || !versaoAtual)
        co_return;
    auto vivo = guarda(this);
    if (manual) {
        m_fase = FaseAtualizacao::conferindo;
        m_codigo.reset();
        emit mudou();
    }

    ManifestoDaFonte lido;
    try {
        lido = co_await fonte();
    } catch (const std::exception& e) {
        anotar(u"conferência falhou: "_s + textoDoErro(e));
        lido = {};
    } catch (...) {
        anotar(u"conferência falhou: erro desconhecido"_s);
        lido = {};
    }
    if (!vivo)
        co_return;
    // A download or install that began while the source answered keeps its phase.
    if (emTrabalho(m_fase)) {
        emit mudou();
        co_return;
    }

    if (!lido.ok) {
        if (manual) {
            _falhar(u"atual_erro_rede"_s);
        } else {
            m_fase = FaseAtualizacao::parado;
            m_codigo.reset();
        }
        emit mudou();
        co_return;
    }

    const std::optional<Oferta> oferta =
        lido.manifesto ? lido.manifesto->ofertaPara(sistema) : std::nullopt;
    if (oferta && oferta->versao().maisNovaQue(*versaoAtual)) {
        m_oferta = oferta;
        m_notas = lido.manifesto->notas();
        m_obrigatoria = lido.manifesto->obrigatoria();
        m_codigo.reset();
        m_fase = FaseAtualizacao::disponivel;
        const QString de = versaoAtual->completa();
        const QString para = oferta->versao().completa();
        anotar(de + u" → "_s + para + u" ("_s + oferta->tipo() + u')');
        Analytics::evento(u"atualizacao_vista"_s, {{u"de"_s, de}, {u"para"_s, para}});
    } else {
        m_oferta.reset();
        m_notas.reset();
        m_obrigatoria = false;
        m_codigo.reset();
        m_fase = manual ? FaseAtualizacao::atualizado : FaseAtualizacao::parado;
    }
    emit mudou();
}

QCoro::Task<> Atualizador::baixar() {
    if (!m_oferta)
        co_return;
    if (!m_oferta->baixavel()) {
        co_await abrirPaginaDeDownload();
        co_return;
    }
    if (emTrabalho(m_fase))
        co_return;
    // The verified download, extraction and verification are not in this build yet: a
    // downloadable offer changes nothing.
}

void Atualizador::cancelar() {
    if (m_fase == FaseAtualizacao::baixando)
        m_cancelado = true;
}

void Atualizador::dispensar() {
    if (!m_oferta)
        return;
    rodarSolto(Guardar::definirTexto(kDispensada, m_oferta->versao().completa()), u"atualização"_s);
    emit mudou();
}

bool Atualizador::dispensada() const {
    return m_oferta && !m_obrigatoria &&
           Guardar::lerTextoJa(kDispensada) == m_oferta->versao().completa();
}

QUrl Atualizador::paginaDeDownload() const {
    if (m_oferta && m_oferta->pagina())
        return *m_oferta->pagina();
    return QUrl(ConfigRemota::atual().enderecoEfetivo() + u"/baixar/"_s);
}

QCoro::Task<> Atualizador::abrirPaginaDeDownload() {
    const QUrl endereco = paginaDeDownload();
    const QString texto = endereco.toString();
    QString erro;
    // The page comes from the service's manifest: only a web page may reach the browser,
    // never a local file or a handler of another program.
    const QString esquema = endereco.scheme().toLower();
    if ((esquema != u"https"_s && esquema != u"http"_s) || endereco.host().isEmpty()) {
        erro = u"endereço recusado"_s;
    } else {
        try {
            if (!abrirEndereco(endereco))
                erro = u"navegador recusou abrir "_s + texto;
        } catch (const std::exception& e) {
            erro = textoDoErro(e);
        }
    }
    if (!erro.isEmpty()) {
        _falhar(u"atual_erro_pagina"_s, texto + u": "_s + erro);
        emit mudou();
    }
    co_return;
}

QString Atualizador::versaoNaTela() const {
    return versaoAtual ? versaoAtual->texto() : u"—"_s;
}

void Atualizador::_falhar(const QString& codigo, const QString& detalhe) {
    m_codigo = codigo;
    m_fase = FaseAtualizacao::erro;
    Analytics::evento(u"atualizacao_falhou"_s, {{u"codigo"_s, codigo}});
    anotar(detalhe.isEmpty() ? codigo : codigo + u" — "_s + detalhe);
}
