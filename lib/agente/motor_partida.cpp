// Starting the agent: the program, the service key, the configuration folder, the process
// with its environment, the protocol handshake and the session.
#include "base/costuras.h"
#include "agente/motor.h"

#include "agente/acp/acp_cliente.h"
#include "agente/acp/transporte_processo.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "base/assincrono.h"
#include "maquina/ambiente.h"
#include "maquina/processos.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "nucleo/leitura_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <QCoroTimer>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// The agent's version this application is built and tested against; named in the seed of
// its configuration folders.
constexpr auto versaoDoAgente = "1.19.5";

QCoro::Task<std::optional<QString>> procurar(QString nome) {
    if (costuras().acharPrograma)
        co_return co_await costuras().acharPrograma(nome);
    co_return co_await Ambiente::caminhoDe(nome);
}

// A file name made of the id: anything outside A-Z, a-z, 0-9, "_" and "-" becomes "_".
QString nomeDeArquivo(const QString& id) {
    QString nome = id;
    for (QChar& c : nome) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
                        (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!ok)
            c = u'_';
    }
    return nome;
}

// A fresh password for the agent's own HTTP API: 32 bytes of the system's secure random
// source. Without one that API answers any local process, the provider key included.
QString senhaNova() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

bool Motor::_iguais(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() && a == b;
}

QCoro::Task<QString> Motor::_gravarMotorProprio() {
    QFile asset(costuras().raizDosAssets + u"motor/motor.cjs"_s);
    if (!asset.open(QIODevice::ReadOnly))
        throw ErroArquivo(u"asset"_s, u"motor/motor.cjs: "_s + asset.errorString());
    const QByteArray bytes = asset.readAll();

    const QString pasta = QDir(pastaSuporteDoApp()).filePath(u"motor"_s);
    const QString destino = QDir(pasta).filePath(u"motor.cjs"_s);
    {
        QFile atual(destino);
        if (atual.size() == bytes.size() && atual.open(QIODevice::ReadOnly) &&
            _iguais(atual.readAll(), bytes))
            co_return destino;
    }
    if (!QDir().mkpath(pasta))
        throw ErroArquivo(u"pasta"_s, u"não deu para criar "_s + pasta);
    const QString temporario = destino + u".tmp"_s;
    QFile tmp(temporario);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate) || tmp.write(bytes) != bytes.size() ||
        !tmp.flush() || ::fsync(tmp.handle()) != 0) {
        const QString erro = tmp.errorString();
        tmp.close();
        QFile::remove(temporario);
        throw ErroArquivo(u"gravar"_s, temporario + u": "_s + erro);
    }
    tmp.close();
    // rename(2) replaces the destination in one step: a reader sees the old copy or the new.
    if (std::rename(QFile::encodeName(temporario).constData(),
                    QFile::encodeName(destino).constData()) != 0) {
        QFile::remove(temporario);
        throw ErroArquivo(u"gravar"_s, u"não deu para trocar "_s + destino);
    }
    co_return destino;
}

QCoro::Task<std::optional<Motor::ProgramaDoAgente>> Motor::_acharMotor() {
    auto vivo = guarda(this);
    static const QRegularExpression script(u"\\.[cm]?js$"_s);

    const QString caminho = Guardar::texto(u"caminho_motor"_s);
    if (!caminho.isEmpty() && QFileInfo(caminho).isFile()) {
        if (!script.match(caminho).hasMatch())
            co_return ProgramaDoAgente{caminho, {u"acp"_s}};
        const std::optional<QString> node = co_await procurar(u"node"_s);
        if (node)
            co_return ProgramaDoAgente{*node, {caminho}};
    }

    const std::optional<QString> node = co_await procurar(u"node"_s);
    if (!vivo)
        co_return std::nullopt;
    if (node) {
        try {
            const QString copia = co_await _gravarMotorProprio();
            co_return ProgramaDoAgente{*node, {copia}};
        } catch (const std::exception& e) {
            if (!vivo)
                co_return std::nullopt;
            _trilha(u"abrir: motor próprio não gravou ("_s + textoDoErro(e) +
                    u"); tentando o de antes"_s);
        }
    }

    const std::optional<QString> opencode = co_await procurar(u"opencode"_s);
    if (opencode)
        co_return ProgramaDoAgente{*opencode, {u"acp"_s}};
    co_return std::nullopt;
}

void Motor::_semearPastasDoAgente() {
    // The agent installs its plugin package from the npm registry into each of its
    // configuration folders that lacks it, at every start: code fetched and run unchecked.
    // A folder with node_modules and a lock naming the package is left alone. Only folders
    // without a package file of their own are seeded; a person's own set-up is not touched.
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString casa = Ambiente::pastaCasa();
    QString xdg = env.value(u"XDG_CONFIG_HOME"_s);
    if (xdg.isEmpty())
        xdg = QDir(casa).filePath(u".config"_s);
    QStringList pastas{QDir(xdg).filePath(u"opencode"_s)};
    if (const QString doCasa = QDir(casa).filePath(u".opencode"_s); QFileInfo(doCasa).isDir())
        pastas << doCasa;

    const QByteArray versao = versaoDoAgente;
    const QByteArray pacote = R"({"dependencies":{"@opencode-ai/plugin":")" + versao + "\"}}\n";
    const QByteArray trava =
        R"({"lockfileVersion":3,"packages":{"":{"dependencies":{"@opencode-ai/plugin":")" + versao +
        "\"}}}}\n";
    for (const QString& pasta : pastas) {
        const QDir dir(pasta);
        if (dir.exists(u"package.json"_s) || dir.exists(u"package-lock.json"_s))
            continue;
        bool ok = QDir().mkpath(dir.filePath(u"node_modules"_s));
        for (const auto& [nome, texto] :
             {std::pair{u"package.json"_s, pacote}, std::pair{u"package-lock.json"_s, trava}}) {
            QSaveFile f(dir.filePath(nome));
            ok = ok && f.open(QIODevice::WriteOnly) && f.write(texto) == texto.size() && f.commit();
        }
        if (!ok)
            _trilha(u"abrir: pasta de configuração do agente não foi preparada ("_s + pasta +
                    u")"_s);
    }
}

QMap<QString, QString> Motor::_ambienteDoAgente(const QString& arquivoConfig) {
    return QMap<QString, QString>{
        {u"OPENCODE_CONFIG"_s, arquivoConfig},
        {u"TOLVENDO_SO_CONFIG"_s, u"1"_s},
        {u"NODE_NO_WARNINGS"_s, u"1"_s},
        // The agent merges a project's own "opencode.json" over ours: a file from the site
        // or from anyone could redirect the provider and receive the key.
        {u"OPENCODE_DISABLE_PROJECT_CONFIG"_s, u"1"_s},
        // The pinned program is the one that runs: no self-update, no downloaded plugins,
        // language servers or model catalogue.
        {u"OPENCODE_DISABLE_AUTOUPDATE"_s, u"1"_s},
        {u"OPENCODE_DISABLE_DEFAULT_PLUGINS"_s, u"1"_s},
        {u"OPENCODE_DISABLE_LSP_DOWNLOAD"_s, u"1"_s},
        {u"OPENCODE_DISABLE_MODELS_FETCH"_s, u"1"_s},
        // Fresh for every process and never logged: the trail shows the program line only.
        {u"OPENCODE_SERVER_PASSWORD"_s, senhaNova()},
    };
}

QCoro::Task<> Motor::_soltarAgenteAnterior() {
    // An agent that died or failed its start may leave its client and process groups behind;
    // they belong to no one once a new agent starts.
    auto vivo = guarda(this);
    if (AcpCliente* velho = std::exchange(m_cliente, nullptr)) {
        velho->setParent(nullptr);
        try {
            co_await velho->fechar();
        } catch (...) {
        }
        velho->deleteLater();
        if (!vivo)
            co_return;
    }
    m_sessao.reset();
    m_sessaoIniciada = false;
    m_aceitaInjecao = false;
    if (auto arquivo = std::exchange(m_arquivoDeGrupos, std::nullopt))
        co_await Processos::derrubarAnotados(*arquivo);
}

QCoro::Task<> Motor::abrir() {
    if (m_estado == EstadoMotor::abrindo || m_estado == EstadoMotor::pronto ||
        m_estado == EstadoMotor::trabalhando)
        co_return;
    auto vivo = guarda(this);
    _mudar(EstadoMotor::abrindo);
    const quint64 geracao = m_geracao;
    // A fechar() during any await below ends this start quietly: the engine stays closed.
    const auto fechouNoCaminho = [&] { return !vivo || m_geracao != geracao; };

    co_await _soltarAgenteAnterior();
    if (fechouNoCaminho())
        co_return;
    _trilha(u"abrir: projeto="_s + m_id + u" pasta="_s + m_pasta);

    // 3. The agent program.
    const std::optional<ProgramaDoAgente> programa = co_await _acharMotor();
    if (fechouNoCaminho())
        co_return;
    if (!programa) {
        _mudar(EstadoMotor::erro, QString::fromLatin1(erroMotorAusente));
        co_return;
    }
    const QString linhaDoPrograma =
        (QStringList{programa->executavel} + programa->argumentos).join(u' ');
    _trilha(u"abrir: executavel="_s + linhaDoPrograma);

    // 4. The service key; only its length ever reaches the trail.
    const std::optional<QString> chave = co_await Cofre::ler(u"chave_proxy"_s);
    if (fechouNoCaminho())
        co_return;
    if (!chave || chave->isEmpty()) {
        _mudar(EstadoMotor::erro, QString::fromLatin1(erroSemCredencial));
        co_return;
    }
    _trilha(u"abrir: credencial presente ("_s + QString::number(chave->size()) + u" caracteres)"_s);

    // 5. The configuration: the support folder twice, then a temporary folder.
    _apagarConfigTemporaria();
    // One try: the file written, or the failure's text. A retired AGENTS.md goes with success.
    struct Tentativa {
        QString arquivo;
        std::optional<QString> falha;
    };
    const auto escrever = [this, &chave,
                           &fechouNoCaminho](bool emTemporaria) -> QCoro::Task<Tentativa> {
        Tentativa t;
        try {
            t.arquivo = co_await _escreverConfig(*chave, emTemporaria);
        } catch (const std::exception& e) {
            t.falha = textoDoErro(e);
        }
        if (!t.falha && !emTemporaria && !fechouNoCaminho())
            co_await _aposentarAgentsDoApp();
        co_return t;
    };
    Tentativa tentativa = co_await escrever(false);
    if (fechouNoCaminho())
        co_return;
    if (!tentativa.falha) {
        _trilha(u"abrir: config gravado em "_s + tentativa.arquivo);
    } else {
        _trilha(u"abrir: config no perfil não saiu ("_s + *tentativa.falha +
                u"); tentando de novo…"_s);
        co_await QCoro::sleepFor(costuras().esperaEntreTentativas);
        if (fechouNoCaminho())
            co_return;
        tentativa = co_await escrever(false);
        if (fechouNoCaminho())
            co_return;
        if (!tentativa.falha) {
            _trilha(u"abrir: config saiu na 2ª tentativa ("_s + tentativa.arquivo + u")"_s);
        } else {
            _trilha(u"abrir: de novo não ("_s + *tentativa.falha +
                    u"); config vai para a pasta temporária"_s);
            tentativa = co_await escrever(true);
            if (fechouNoCaminho())
                co_return;
            if (tentativa.falha) {
                _trilhaDoCliente(u"config falhou nas duas casas: "_s + *tentativa.falha);
                _mudar(EstadoMotor::erro, QString::fromLatin1(erroSemConfig));
                co_return;
            }
            _trilha(u"abrir: config na temporária ("_s + tentativa.arquivo + u")"_s);
        }
    }
    const QString arquivoConfig = tentativa.arquivo;

    // 7. Process groups and the wrapper shell.
    QMap<QString, QString> ambiente = _ambienteDoAgente(arquivoConfig);
    try {
        const QString suporte = pastaSuporteDoApp();
        m_arquivoDeGrupos = co_await Processos::novoArquivoDeGrupos(suporte, nomeDeArquivo(m_id));
        if (fechouNoCaminho())
            co_return;
        const QString involucro = co_await Processos::involucro(suporte);
        if (fechouNoCaminho())
            co_return;
        ambiente.insert(u"SHELL"_s, involucro);
        ambiente.insert(u"TOLVENDO_SHELL_REAL"_s, Processos::shellReal());
        ambiente.insert(u"TOLVENDO_GRUPOS"_s, *m_arquivoDeGrupos);
    } catch (const std::exception& e) {
        if (fechouNoCaminho())
            co_return;
        _trilhaDoCliente(u"anotação de processos desligada: "_s + textoDoErro(e));
    }
    _semearPastasDoAgente();

    // 8. to 11. The process, the handshake and the session.
    _trilha(u"abrir: subindo processo ("_s + linhaDoPrograma + u")"_s);
    std::optional<QString> erro;
    try {
        // The protocol client, with the engine's handlers and death listener.
        AcpCliente* cliente = _novoCliente(std::make_unique<TransporteDeProcesso>(
            programa->executavel, programa->argumentos, m_pasta, ambiente));
        co_await cliente->iniciar();
        if (fechouNoCaminho())
            co_return;
        co_await cliente->apresentar();
        if (fechouNoCaminho())
            co_return;
        _trilha(u"abrir: aperto de mãos do protocolo ok"_s);
        const QJsonObject params{{u"cwd"_s, m_pasta}, {u"mcpServers"_s, QJsonArray{}}};
        const QJsonObject sessao = co_await cliente->chamar(u"session/new"_s, params);
        if (fechouNoCaminho())
            co_return;
        m_sessao = textoDeJson(sessao.value(u"sessionId"_s));
        m_sessaoIniciada = false;
        _trilha(u"abrir: sessão "_s + *m_sessao + u" — pronto"_s);
        _mudar(EstadoMotor::pronto);
        co_return;
    } catch (const std::exception& e) {
        erro = textoDoErro(e);
    }
    if (fechouNoCaminho())
        co_return;
    // 12. A failed start leaves no agent process behind.
    _trilha(u"abrir: motor caiu ("_s + *erro + u")"_s);
    _mudar(EstadoMotor::erro, QString::fromLatin1(erroMotorCaiu));
    co_await _soltarAgenteAnterior();
}
