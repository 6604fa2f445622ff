/*
 * Gives a built web app its icon and its cover after a build turn. Both pictures follow one path:
 * shared checks that end in a "running" step, a description of the app asked from a chat model, a
 * Node script that makes the picture, and a closing step that reports the result or a skip. The
 * description is shared through m_descricao, so the second picture reuses what the first obtained
 * until esquecerDescricao drops it. Each coroutine that needs members after a wait takes a guard
 * of this object first and tests it afterwards, since the object may be destroyed meanwhile.
 */
#include "agente/motor/depois/icone_e_capa.h"

#include "agente/icone_do_app.h"
#include "agente/motor/pasta_do_projeto.h"
#include "agente/motor/sinal_de_cancelamento.h"
#include "agente/motor/transcricao.h"
#include "agente/qualidade/controle_de_qualidade.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "dados/projetos.h"
#include "maquina/ambiente.h"
#include "maquina/maquina.h"
#include "nucleo/api.h"
#include "nucleo/cofre.h"
#include "nucleo/config_remota.h"
#include "nucleo/conversa.h"
#include "nucleo/leitura_json.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype citacaoNoMaximo = 80;
const QString modeloDaDescricao = u"rapido-curto"_s;
// A description stored in m_descricao holds all six keys, with "" for those the reply left out;
// only "simbolo" has to be filled.
const QStringList chavesDaDescricao{u"simbolo"_s, u"cor1"_s,  u"cor2"_s,
                                    u"nome"_s,    u"frase"_s, u"cena"_s};

// Cuts before quoting, so a long model answer cannot flood the trail: 200 characters become 80
// plus the two quotes.
QString citado(const QString& texto) {
    return u'"' + texto.left(citacaoNoMaximo) + u'"';
}

// The pointer must hold an exception, since rethrowing a null one is undefined; both callers test
// `falha` first.
QString textoDaFalha(const std::exception_ptr& falha) {
    try {
        std::rethrow_exception(falha);
    } catch (const std::exception& e) {
        return textoDoErro(e);
    } catch (...) {
        return u"falha desconhecida"_s;
    }
}

// The trimmed text form of a member; "" when missing or null.
QString membro(const QJsonObject& o, const QString& chave) {
    const QJsonValue v = o.value(chave);
    return v.isNull() || v.isUndefined() ? QString() : textoDeJson(v).trimmed();
}

// An empty key counts as no key, so the service is not asked with a blank credential.
bool temChave(const std::optional<QString>& chave) {
    return chave && !chave->isEmpty();
}

// A finder set in costuras() wins over the machine's own lookup, which lets the search for node be
// replaced.
QCoro::Task<std::optional<QString>> acharNode() {
    if (costuras().acharPrograma)
        co_return co_await costuras().acharPrograma(u"node"_s);
    co_return co_await Ambiente::caminhoDe(u"node"_s);
}

// Qt makes each reply a child of the manager that created it, so the children found here are the
// requests not yet deleted.
QList<QNetworkReply*> respostasAbertas() {
    return Api::cliente().findChildren<QNetworkReply*>();
}

// The chat's request exists as soon as the call returns (a task runs up to its first wait at
// once). A cancel that wins the race leaves the request behind, so it is aborted too, from the
// event queue: the race must see the cancel before the chat sees its failure.
void abortarAoCancelar(const QList<QNetworkReply*>& antes, const SinalDeCancelamento* sinal) {
    // Without a signal there is nothing that could cancel, and connect needs a sender.
    if (!sinal)
        return;
    // The new replies are found by difference: with A and B open before the call and A, B, C after
    // it, only C is tied to the cancel. The pointers in `antes` are compared and not dereferenced,
    // so one deleted since does no harm.
    for (QNetworkReply* resposta : respostasAbertas()) {
        if (antes.contains(resposta))
            continue;
        QObject::connect(sinal, &SinalDeCancelamento::disparou, resposta, &QNetworkReply::abort,
                         Qt::QueuedConnection);
    }
}

} // namespace

IconeECapa::IconeECapa(ApoioDaImagem& motor, QObject* pai) : QObject(pai), m_motor(motor) {}

// A project that is not registered keeps the default site id; the other fields come from the
// engine.
ProjetoLocal IconeECapa::projetoAtual() const {
    ProjetoLocal projeto;
    projeto.id = m_motor.id();
    projeto.pasta = m_motor.pastaDoProjeto().caminho();
    projeto.tipo = TipoProjeto::web;
    if (const ProjetoLocalPtr registrado = Projetos::eu().porId(m_motor.id()))
        projeto.idSite = registrado->idSite;
    return projeto;
}

// The text is a code with "|" between its fields, such as "icone|2|34". The step is added before
// the notice, so whoever reacts to the notice finds it in the transcript.
void IconeECapa::_passoDeQualidade(const QString& texto) {
    m_motor.transcricao().adicionarPasso(Passo{TipoPasso::qualidade, texto});
    m_motor.avisarMudanca();
}

// The cheap local tests come first and end without a trail line, because a picture that is not
// needed is no event. The later refusals each leave one line but no step, so a skip step is needed
// only after this has returned true.
QCoro::Task<bool> IconeECapa::_comecarImagem(QString rotulo, bool precisa, QString passo) {
    if (!ControleDeQualidade::temBuildWeb(m_motor.pastaDoProjeto().caminho()) || !precisa)
        co_return false;
    Projetos::garantirPastaCapa(projetoAtual());
    if (!ConfigRemota::imagemDoServidor().ligada) {
        m_motor.anotar(rotulo + u": geração desligada no servidor"_s);
        co_return false;
    }
    // The vault read is the only wait here; the guard must exist before it, as `this` cannot be
    // examined safely afterwards.
    auto vivo = guarda(this);
    const std::optional<QString> chave = co_await Cofre::ler(u"chave_proxy"_s);
    if (!vivo)
        co_return false;
    if (!temChave(chave)) {
        m_motor.anotar(rotulo + u": sem credencial"_s);
        co_return false;
    }
    _passoDeQualidade(passo);
    co_return true;
}

// Once the running step shows, each exit with the object alive adds a closing step, either
// "icone|..." or "icone_pulado"; a new exit must do the same or the running step stays the last
// word.
QCoro::Task<> IconeECapa::fazerIcone(QString pedido) {
    auto vivo = guarda(this);
    const QString projeto = m_motor.pastaDoProjeto().caminho();
    const QString rotulo = u"ícone"_s;
    const QString passo = u"icone_rodando"_s;
    const bool comecou = co_await _comecarImagem(rotulo, precisaDeIcone(projeto), passo);
    if (!comecou || !vivo)
        co_return;

    std::exception_ptr falha;
    try {
        const std::optional<QMap<QString, QString>> descricao = co_await descreverApp(pedido);
        if (!vivo)
            co_return;
        // A missing description and one without a symbol end alike. A cancel during the
        // description also arrives here as a missing one.
        const QString simbolo = descricao ? descricao->value(u"simbolo"_s) : QString();
        if (simbolo.isEmpty()) {
            m_motor.anotar(u"ícone: o modelo não respondeu"_s);
            _passoDeQualidade(u"icone_pulado"_s);
            co_return;
        }
        const QString cor1 = descricao->value(u"cor1"_s);
        const QString cor2 = descricao->value(u"cor2"_s);
        const QString nome = descricao->value(u"nome"_s);
        const QString frase = descricao->value(u"frase"_s);

        // The two texts prefer opposite sources: the title takes the model's name and falls back
        // to the page's, while the description takes the page's own and falls back to the model's
        // phrase.
        const CabecaDoApp cabeca = cabecaDoApp(projeto);
        QStringList argumentos;
        argumentos << u"--icone"_s << u"--projeto"_s << projeto << u"--prompt"_s
                   << promptDoIcone(simbolo, cor1, cor2) << u"--cor1"_s << cor1 << u"--cor2"_s
                   << cor2 << u"--titulo"_s << (nome.isEmpty() ? cabeca.titulo : nome)
                   << u"--descricao"_s << (cabeca.descricao.isEmpty() ? frase : cabeca.descricao);
        const std::optional<QString> saida =
            co_await rodarImagemCli(std::move(argumentos), u"gerando o ícone do app"_s);
        if (!vivo)
            co_return;

        // No output, unreadable JSON and an empty "arquivos" all leave the list empty, so one test
        // covers the three. Past that test `resultado` surely holds a value and may be
        // dereferenced.
        const std::optional<QJsonObject> resultado =
            saida ? ControleDeQualidade::lerJson(*saida) : std::nullopt;
        QStringList arquivos;
        if (resultado)
            for (const QJsonValue& v : resultado->value(u"arquivos"_s).toArray())
                arquivos << textoDeJson(v);
        if (arquivos.isEmpty()) {
            m_motor.anotar(u"ícone: não saiu (segue o do molde)"_s);
            _passoDeQualidade(u"icone_pulado"_s);
            co_return;
        }

        // Built up, not brace-listed: GCC 12 mishandles list initializers in coroutines.
        QStringList paginas;
        paginas << u"index.html"_s << u"dist/index.html"_s;
        // Both the project's page and the one under dist are marked, so the existing build gets
        // the tags as well as the next one.
        for (const QString& pagina : std::as_const(paginas))
            marcarPaginaComOIcone(projeto, pagina, cor1);

        // The size is only informative: without it the icon still counts as made, shown as "? KB"
        // in the trail and as 0 in the step, as in "icone|2|0".
        const QJsonValue kb = resultado->value(u"kb"_s);
        const bool semKb = kb.isNull() || kb.isUndefined();
        m_motor.anotar(u"ícone: "_s + citado(simbolo) + u' ' + cor1 + u"→"_s + cor2 + u", "_s +
                       (semKb ? u"?"_s : textoDeJson(kb)) + u" KB"_s);
        _passoDeQualidade(
            u"icone|%1|%2"_s.arg(arquivos.size()).arg(semKb ? u"0"_s : textoDeJson(kb)));
    } catch (...) {
        falha = std::current_exception();
    }
    // Anything thrown above ends here as a trail line and a skip step; with the object gone,
    // m_motor can no longer be reached and the failure is dropped.
    if (falha && vivo) {
        m_motor.anotar(u"ícone: "_s + textoDaFalha(falha));
        _passoDeQualidade(u"icone_pulado"_s);
    }
}

// Same course as fazerIcone, with the same duty to close the running step. It needs the scene from
// the description instead of the symbol.
QCoro::Task<> IconeECapa::fazerCapa(QString pedido) {
    auto vivo = guarda(this);
    const QString projeto = m_motor.pastaDoProjeto().caminho();
    const QString rotulo = u"capa"_s;
    const QString passo = u"capa_rodando"_s;
    const bool comecou = co_await _comecarImagem(rotulo, precisaDeCapa(projeto), passo);
    if (!comecou || !vivo)
        co_return;

    std::exception_ptr falha;
    try {
        const std::optional<QMap<QString, QString>> descricao = co_await descreverApp(pedido);
        if (!vivo)
            co_return;
        // descreverApp guarantees only the symbol, so the scene can be empty in a description that
        // served the icon well; the cover alone is then skipped.
        const QString cena = descricao ? descricao->value(u"cena"_s).trimmed() : QString();
        if (cena.isEmpty()) {
            m_motor.anotar(u"capa: o modelo não respondeu"_s);
            _passoDeQualidade(u"capa_pulada"_s);
            co_return;
        }
        QStringList argumentos;
        argumentos << u"--capa"_s << u"--projeto"_s << projeto << u"--prompt"_s
                   << promptDaCapa(cena, descricao->value(u"cor1"_s), descricao->value(u"cor2"_s));
        const std::optional<QString> saida =
            co_await rodarImagemCli(std::move(argumentos), u"gerando a capa do projeto"_s);
        if (!vivo)
            co_return;

        const std::optional<QJsonObject> resultado =
            saida ? ControleDeQualidade::lerJson(*saida) : std::nullopt;
        // Here the size decides success, unlike for the icon: a result without "kb" counts as no
        // cover. After this test `resultado` holds a value.
        const QJsonValue kb = resultado ? resultado->value(u"kb"_s) : QJsonValue();
        if (kb.isNull() || kb.isUndefined()) {
            m_motor.anotar(u"capa: não saiu"_s);
            _passoDeQualidade(u"capa_pulada"_s);
            co_return;
        }
        QStringList destinos;
        for (const QJsonValue& v : resultado->value(u"destinos"_s).toArray())
            destinos << textoDeJson(v);
        // Destinations are joined with "+", so a and b read "a+b"; an empty list prints "?" and
        // the cover still counts as made.
        m_motor.anotar(u"capa: "_s + citado(cena) + u", "_s + textoDeJson(kb) + u" KB em "_s +
                       (destinos.isEmpty() ? u"?"_s : destinos.join(u'+')));
        _passoDeQualidade(u"capa|"_s + textoDeJson(kb));
    } catch (...) {
        falha = std::current_exception();
    }
    if (falha && vivo) {
        m_motor.anotar(u"capa: "_s + textoDaFalha(falha));
        _passoDeQualidade(u"capa_pulada"_s);
    }
}

// Only a successful answer is kept. After a failure m_descricao stays empty, so the cover asks the
// model again even though the icon has just tried.
QCoro::Task<std::optional<QMap<QString, QString>>> IconeECapa::descreverApp(QString pedido) {
    if (m_descricao) {
        std::optional<QMap<QString, QString>> guardada = m_descricao;
        co_return guardada;
    }
    auto vivo = guarda(this);
    try {
        const std::optional<QString> chave = co_await Cofre::ler(u"chave_proxy"_s);
        if (!vivo || !temChave(chave))
            co_return std::nullopt;
        // A cancelled turn would lose the race at once: the service is not even asked.
        SinalDeCancelamento* sinal = m_motor.sinalDeCancelamento();
        if (sinal && sinal->disparado())
            co_return std::nullopt;
        const CabecaDoApp cabeca = cabecaDoApp(m_motor.pastaDoProjeto().caminho());
        const QString usuario =
            usuarioDaDescricao(cabeca.titulo, cabeca.descricao, m_motor.idioma(), pedido);

        // Must be taken before chatNoProxy is called: the call itself opens the request, and a
        // later snapshot would contain it and leave it out of the cancel.
        const QList<QNetworkReply*> antes = respostasAbertas();
        QCoro::Task<QString> chat = chatNoProxy(*chave, ConfigRemota::atual().enderecoEfetivo(),
                                                modeloDaDescricao, sistemaDaDescricao(), usuario);
        abortarAoCancelar(antes, sinal);
        const std::optional<QString> resposta = co_await ouParar(sinal, std::move(chat));
        if (!vivo || !resposta)
            co_return std::nullopt;

        const std::optional<QJsonObject> json = ControleDeQualidade::lerJson(*resposta);
        // A reply without a symbol is refused before anything is cached, so an unusable answer
        // does not block a later attempt.
        if (!json || membro(*json, u"simbolo"_s).isEmpty())
            co_return std::nullopt;
        QMap<QString, QString> descricao;
        for (const QString& c : chavesDaDescricao)
            descricao.insert(c, membro(*json, c));
        m_descricao = descricao;
        co_return descricao;
    } catch (const std::exception& e) {
        // Goes to the diagnostics and not the trail, which needs no live object; the caller writes
        // the trail line when it sees no description.
        anotarDiagnostico(u"descrição do app: "_s + textoDoErro(e));
    } catch (...) {
        anotarDiagnostico(u"descrição do app: falha desconhecida"_s);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> IconeECapa::rodarImagemCli(QStringList argumentos,
                                                               QString rotulo) {
    const std::optional<QString> config = m_motor.pastaConfig();
    if (!config)
        co_return std::nullopt;
    const QString script = QDir(*config).filePath(u"previa-mcp.mjs"_s);
    if (!QFileInfo(script).isFile()) {
        m_motor.anotar(u"imagem: o previa-mcp.mjs não está na pasta do motor"_s);
        co_return std::nullopt;
    }
    auto vivo = guarda(this);
    const std::optional<QString> node = co_await acharNode();
    if (!vivo)
        co_return std::nullopt;
    if (!node) {
        m_motor.anotar(u"imagem: sem Node nesta máquina"_s);
        co_return std::nullopt;
    }
    // Node takes the script as its first argument and passes on what follows, giving: node,
    // script, "--icone" and the rest.
    argumentos.prepend(script);
    // Read before the wait, because the limit belongs to the engine and is needed when the engine
    // may no longer exist.
    const std::chrono::milliseconds limite = m_motor.limites().imagem;
    const ProcessoVivoPtr processo = co_await Maquina::eu().rodar(
        *node, std::move(argumentos), m_motor.pastaDoProjeto().caminho(), std::move(rotulo));
    // Nothing of the engine is touched from here on: it may be gone.
    constexpr int saiu = 0;
    // The race yields the number of whichever ends first; anything but `saiu` means the time ran
    // out and the process is killed.
    constexpr int estourou = 1;
    PrimeiroDe corrida;
    corrida.tarefa(saiu, processo->saida());
    corrida.prazo(estourou, limite);
    if (co_await corrida != saiu)
        processo->matar(true);

    // The output is read after a kill too, so a result line printed before the limit still counts.
    const QStringList linhas = processo->texto().split(u'\n');
    // Searched from the end, so log lines after the result are passed over and, of two lines
    // beginning with "{", the later one wins. The line is not parsed here; both callers do that.
    for (auto it = linhas.crbegin(); it != linhas.crend(); ++it) {
        const QString linha = it->trimmed();
        if (linha.startsWith(u'{'))
            co_return linha;
    }
    co_return std::nullopt;
}
