/*
 * Finds the program that runs the agent, writes the configuration folder it reads, and builds the
 * variables laid over its environment. configurar drives the writing through escreverConfig, which
 * fills one EntradaDaConfig piece by piece and renders it as opencode.json at the end. An optional
 * piece that fails leaves its field unset and a line in the trail, so the agent still starts, with
 * less. ambienteDoAgente then takes the path of the written file. Coroutines that use members
 * after a wait mostly hold a guard, since the object may be destroyed while they are suspended.
 */
#include "agente/motor/partida.h"

#include "agente/config_do_agente.h"
#include "agente/instrucoes.h"
#include "agente/navegador/navegador.h"
#include "agente/previa.h"
#include "base/arquivos.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "base/pastas.h"
#include "dados/projetos.h"
#include "maquina/ambiente.h"
#include "maquina/processos.h"
#include "nucleo/api.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "nucleo/leitura_json.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The agent's version this application is built and tested against; named in the seed of
// its configuration folders.
constexpr auto versaoDoAgente = "1.19.5";

constexpr auto somenteDono = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The name is appended to the root as it is, so the root has to bring its own separator. A missing
// asset throws instead of giving empty bytes, which lets the callers' catch blocks skip the piece
// that needed it.
QByteArray lerAsset(const QString& nome) {
    QFile arquivo(costuras().raizDosAssets + nome);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw ErroArquivo(u"asset"_s, nome + u": "_s + arquivo.errorString());
    return arquivo.readAll();
}

// mkpath also succeeds for a folder that already exists, so repeating the call does no harm.
void criarPasta(const QString& pasta) {
    if (!QDir().mkpath(pasta) || !QFileInfo(pasta).isDir())
        throw ErroArquivo(u"pasta"_s, u"não deu para criar "_s + pasta);
}

// A fresh password for the agent's own HTTP API: 32 bytes of the system's secure random
// source. Without one that API answers any local process, the provider key included.
QString senhaNova() {
    QByteArray bytes(32, Qt::Uninitialized);
    // The 32 bytes are filled as eight quint32 values, so the size must stay a multiple of four.
    // Base64url without padding turns them into 43 characters.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The fallback writer: `tee` given the path as a plain argument, the text on its standard
// input and its own output thrown away. No shell ever sees the path. The exit code, or -1
// when it could not start or did not finish in time.
QCoro::Task<int> gravarPorTee(QString caminho, QByteArray texto) {
    QProcess tee;
    tee.setProgram(u"tee"_s);
    // The "--" ends tee's options, so a path that begins with a dash is still taken as a file
    // name.
    tee.setArguments({u"--"_s, caminho});
    tee.setStandardOutputFile(QProcess::nullDevice());
    tee.start();
    // The state is checked as well because a process can start and be gone again before this line
    // runs.
    if (!co_await Processos::esperarInicio(&tee, 10s) || tee.state() != QProcess::Running)
        co_return -1;
    tee.write(texto);
    // tee reads until its input ends; without this close it would never exit and the wait below
    // would run out.
    tee.closeWriteChannel();
    if (!co_await Processos::esperarFim(&tee, 30s)) {
        tee.kill();
        // A short wait after the kill lets the process be reaped here; destroying a QProcess that
        // is still running would block the thread.
        co_await Processos::esperarFim(&tee, 5s);
        co_return -1;
    }
    // exitCode means something only after a normal exit, so a crash is reported as -1 too.
    co_return tee.exitStatus() == QProcess::NormalExit ? tee.exitCode() : -1;
}

// The file is made owner-only before the fallback writes the key into it.
void prepararSecreto(const QString& caminho) {
    const QByteArray nome = QFile::encodeName(caminho);
    // The 0600 mode counts only when open creates the file, so fchmod sets it on one that already
    // existed. O_NOFOLLOW refuses a symbolic link as the last part of the path. Old content is not
    // cut here; tee truncates the file when it opens it.
    const int fd = ::open(nome.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

} // namespace

QString PartidaDoAgente::Programa::linha() const {
    // Parts are joined with plain spaces and no quoting, so the line is for reading, not for a
    // shell. The variables in `ambiente` are left out.
    return (QStringList{executavel} + argumentos).join(u' ');
}

PartidaDoAgente::PartidaDoAgente(PastaDoProjeto pasta, QString id, QString idioma, bool pessoal,
                                 std::function<void(const QString&)> trilha, QObject* pai)
    : QObject(pai), m_pasta(std::move(pasta)), m_id(std::move(id)), m_idioma(std::move(idioma)),
      m_pessoal(pessoal), m_trilha(std::move(trilha)) {}

PartidaDoAgente::~PartidaDoAgente() {
    apagarConfigTemporaria();
}

QJsonObject PartidaDoAgente::modelo(const QString& id) {
    return ConfigDoAgente::modelo(id).paraValor().toObject();
}

QCoro::Task<std::optional<QString>> PartidaDoAgente::_procurar(QString nome) {
    if (costuras().acharPrograma)
        co_return co_await costuras().acharPrograma(nome);
    co_return co_await Ambiente::caminhoDe(nome);
}

// --- The program -------------------------------------------------------------------------

QString PartidaDoAgente::gravarMotorProprio() {
    const QString destino = QDir(pastaSuporteDoApp()).filePath(u"motor/motor.cjs"_s);
    gravarSeMudou(destino, lerAsset(u"motor/motor.cjs"_s));
    return destino;
}

QStringList PartidaDoAgente::lugaresDoAgente(const QString& pastaDoApp) {
    const QDir app(pastaDoApp);
    QStringList lugares{app.filePath(u"agente/opencode"_s)};
    // A build tree: <checkout>/<build folder>/launcher holds the program.
    if (!app.exists(u"info.json"_s))
        lugares << QDir::cleanPath(app.filePath(u"../../tools/node_modules/.bin/opencode"_s));
    return lugares;
}

QCoro::Task<std::optional<QString>> PartidaDoAgente::_procurarAgente() {
    if (costuras().acharPrograma)
        co_return co_await costuras().acharPrograma(u"opencode"_s);
    for (const QString& lugar : lugaresDoAgente(QCoreApplication::applicationDirPath())) {
        const QFileInfo info(lugar);
        // Both tests follow symbolic links, so a link to an executable file counts, while a folder
        // or a dangling link moves the search on.
        if (info.isFile() && info.isExecutable())
            co_return lugar;
    }
    co_return co_await Ambiente::caminhoDe(u"opencode"_s);
}

QCoro::Task<std::optional<PartidaDoAgente::Programa>> PartidaDoAgente::acharPrograma() {
    auto vivo = guarda(this);
    // Matches names ending in .js, .cjs or .mjs; "motor.json" does not match because of the end
    // anchor.
    static const QRegularExpression script(u"\\.[cm]?js$"_s);
    // The application's copy, and a script of the person's, run in front of the real agent.
    const auto comAgente = [](const std::optional<QString>& agente) {
        return agente ? QMap<QString, QString>{{QString::fromLatin1(variavelDoAgente), *agente}}
                      : QMap<QString, QString>{};
    };

    // A configured path that is empty or no longer names a file is passed over silently, and the
    // search goes on with the application's own choices.
    const QString caminho = Guardar::texto(u"caminho_motor"_s);
    if (!caminho.isEmpty() && QFileInfo(caminho).isFile()) {
        // Anything that is not a script is taken as an agent program itself: it is run directly
        // with "acp" and gets no extra variable.
        if (!script.match(caminho).hasMatch())
            co_return Programa{caminho, {u"acp"_s}, {}};
        const std::optional<QString> node = co_await _procurar(u"node"_s);
        if (!vivo)
            co_return std::nullopt;
        // Without node the person's script cannot run, so control falls through to the choices
        // below.
        if (node) {
            // The person's script runs even when no real agent is found; the variable is then
            // simply absent.
            const std::optional<QString> agente = co_await _procurarAgente();
            co_return Programa{*node, {caminho}, comAgente(agente)};
        }
    }

    const std::optional<QString> node = co_await _procurar(u"node"_s);
    if (!vivo)
        co_return std::nullopt;
    const std::optional<QString> agente = co_await _procurarAgente();
    if (!vivo)
        co_return std::nullopt;
    // The copy is only a layer: without the real agent behind it there is nothing to run.
    if (node && agente) {
        // Failing to write the copy is not fatal: the trail records it and the real agent is run
        // directly below.
        try {
            const QString copia = gravarMotorProprio();
            co_return Programa{*node, {copia}, comAgente(agente)};
        } catch (const std::exception& e) {
            m_trilha(u"abrir: motor próprio não gravou ("_s + textoDoErro(e) +
                     u"); tentando o de antes"_s);
        }
    }
    if (agente)
        co_return Programa{*agente, {u"acp"_s}, {}};
    co_return std::nullopt;
}

// --- The environment ---------------------------------------------------------------------

QMap<QString, QString> PartidaDoAgente::ambienteDoAgente(const QString& arquivoConfig) {
    // Each call makes a different password, so whoever talks to the agent's API must read it from
    // the same map that was given to the process.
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

void PartidaDoAgente::semearPastasDoAgente() {
    // The agent installs its plugin package from the npm registry into each of its
    // configuration folders that lacks it, at every start: code fetched and run unchecked.
    // A folder with node_modules and a lock naming the package is left alone. Only folders
    // without a package file of their own are seeded; a person's own set-up is not touched.
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString casa = Ambiente::pastaCasa();
    QString xdg = env.value(u"XDG_CONFIG_HOME"_s);
    // An empty XDG_CONFIG_HOME counts as unset, which gives "~/.config/opencode".
    if (xdg.isEmpty())
        xdg = QDir(casa).filePath(u".config"_s);
    QStringList pastas{QDir(xdg).filePath(u"opencode"_s)};
    // "~/.opencode" is seeded only when it already exists, whereas the folder above is created if
    // missing.
    if (const QString doCasa = QDir(casa).filePath(u".opencode"_s); QFileInfo(doCasa).isDir())
        pastas << doCasa;

    const QByteArray versao = versaoDoAgente;
    // The package file and the lock must name the same plugin and version, so both are built from
    // the one constant.
    const QByteArray pacote = R"({"dependencies":{"@opencode-ai/plugin":")" + versao + "\"}}\n";
    const QByteArray trava =
        R"({"lockfileVersion":3,"packages":{"":{"dependencies":{"@opencode-ai/plugin":")" + versao +
        "\"}}}}\n";
    for (const QString& pasta : pastas) {
        const QDir dir(pasta);
        // Either file is enough to skip the folder, which also covers one seeded on an earlier
        // start.
        if (dir.exists(u"package.json"_s) || dir.exists(u"package-lock.json"_s))
            continue;
        try {
            // Making node_modules creates the configuration folder above it too, so the two files
            // that follow have somewhere to go.
            criarPasta(dir.filePath(u"node_modules"_s));
            gravarInteiro(dir.filePath(u"package.json"_s), pacote);
            gravarInteiro(dir.filePath(u"package-lock.json"_s), trava);
        } catch (const std::exception&) {
            m_trilha(u"abrir: pasta de configuração do agente não foi preparada ("_s + pasta +
                     u")"_s);
        }
    }
}

// --- The configuration folder ------------------------------------------------------------

QCoro::Task<PartidaDoAgente::Configuracao>
PartidaDoAgente::configurar(QString chave, std::function<bool()> interrompido) {
    // The answer whenever `interrompido` turns true. It is asked after each attempt and after the
    // pause, so a stopped start never reports a written file.
    const Configuracao parou{{}, u"interrompido"_s};
    apagarConfigTemporaria();
    // One try: the file written, or the failure's text. A retired AGENTS.md goes with success.
    const auto escrever = [this, &chave,
                           &interrompido](bool emTemporaria) -> QCoro::Task<Configuracao> {
        // The closure and the variables it refers to live in configurar's frame, and this
        // coroutine reads them after its waits. It must therefore be awaited here, never left
        // running on its own.
        Configuracao c;
        try {
            c.arquivo = co_await escreverConfig(chave, emTemporaria);
        } catch (const std::exception& e) {
            c.falha = textoDoErro(e);
        }
        // The old file goes only once a configuration that carries its rules is in the support
        // folder, and not when the start was stopped meanwhile.
        if (!c.falha && !emTemporaria && !interrompido())
            co_await aposentarAgentsDoApp();
        co_return c;
    };

    Configuracao c = co_await escrever(false);
    if (interrompido())
        co_return parou;
    if (!c.falha) {
        m_trilha(u"abrir: config gravado em "_s + c.arquivo);
        co_return c;
    }
    m_trilha(u"abrir: config no perfil não saiu ("_s + *c.falha + u"); tentando de novo…"_s);
    // The pause gives a passing failure time to clear before the same folder is tried again.
    co_await QCoro::sleepFor(costuras().esperaEntreTentativas);
    if (interrompido())
        co_return parou;

    c = co_await escrever(false);
    if (interrompido())
        co_return parou;
    if (!c.falha) {
        m_trilha(u"abrir: config saiu na 2ª tentativa ("_s + c.arquivo + u")"_s);
        co_return c;
    }
    m_trilha(u"abrir: de novo não ("_s + *c.falha + u"); config vai para a pasta temporária"_s);

    // This is the last attempt. Its failure gets no trail line here and goes back to the caller in
    // `falha`.
    c = co_await escrever(true);
    if (!interrompido() && !c.falha)
        m_trilha(u"abrir: config na temporária ("_s + c.arquivo + u")"_s);
    co_return interrompido() ? parou : c;
}

QString PartidaDoAgente::_pastaDaConfig(bool emTemporaria) {
    if (emTemporaria) {
        // Qt replaces the XXXXXX with random characters and creates the folder for its owner only.
        QTemporaryDir temporaria(QDir::tempPath() + u"/tolvendo_config_XXXXXX"_s);
        if (!temporaria.isValid())
            throw ErroArquivo(u"pasta"_s, u"pasta temporária: "_s + temporaria.errorString());
        // The local object would otherwise delete the folder on return; from here
        // m_pastaTemporaria is what remembers it for deletion.
        temporaria.setAutoRemove(false);
        // An earlier temporary folder must go before its path is overwritten, or nothing would
        // know to delete it.
        apagarConfigTemporaria();
        m_pastaTemporaria = temporaria.path();
        return temporaria.path();
    }
    // The id names a folder, which must stay inside "motores".
    const QString motores = QDir(pastaSuporteDoApp()).filePath(u"motores"_s);
    // Cleaning resolves ".." before the prefix test. The id "../x" becomes a sibling of "motores"
    // and is refused; an empty id cleans to "motores" itself, which lacks the trailing slash, and
    // is refused as well.
    const QString pasta = QDir::cleanPath(motores + u'/' + m_id);
    if (!pasta.startsWith(motores + u'/'))
        throw ErroArquivo(u"pasta"_s, u"id de projeto impróprio para pasta: "_s + m_id);
    criarPasta(pasta);
    return pasta;
}

void PartidaDoAgente::_gravarInstrucoes(const QDir& dir, EntradaDaConfig& entrada) {
    try {
        const QString caminho = dir.filePath(u"instrucoes.md"_s);
        gravarInteiro(caminho, instrucoesDeTrabalho(m_idioma, entrada.marca, m_pessoal).toUtf8());
        // Set only after the write succeeded, so the configuration never names an instructions
        // file that failed to write.
        entrada.instrucoes = caminho;
    } catch (const std::exception& e) {
        m_trilha(u"config: instruções não gravaram ("_s + textoDoErro(e) +
                 u"); o agente sobe sem elas"_s);
    }
}

void PartidaDoAgente::_gravarTestador(const QDir& dir, EntradaDaConfig& entrada) {
    try {
        gravarInteiro(dir.filePath(u"testador.md"_s), lerAsset(u"qualidade/testador.md"_s));
        // Comes after the prompt file is written; if that throws, the configuration has no tester
        // entry.
        entrada.testador = ConfigDoAgente::agenteTestador(m_pasta.caminho(), m_pasta.real());
    } catch (const std::exception& e) {
        m_trilha(u"config: testador não gravou ("_s + textoDoErro(e) +
                 u"); o controle de qualidade roda sem testes"_s);
    }
}

void PartidaDoAgente::_gravarPrevia(const QDir& dir, const QString& node, const QString& chave,
                                    EntradaDaConfig& entrada) {
    try {
        const QString script = dir.filePath(u"previa-mcp.mjs"_s);
        gravarInteiro(script, lerAsset(u"previa/previa-mcp.mjs"_s));
        QList<QPair<QString, QString>> ambiente{
            {u"QV_PROJETO"_s, m_pasta.caminho()},
            {u"QV_PREVIA_URL_ARQUIVO"_s, arquivoUrlDaPrevia(m_pasta.caminho())},
        };
        // The script gets either the image address or QV_SEM_IMAGEM=1, never both and never
        // neither, so it can tell that images are switched off.
        const ImagemDoServidor imagem = ConfigRemota::imagemDoServidor();
        if (imagem.ligada)
            ambiente.append({u"BRISVANE_IMAGEM_URL"_s, imagem.url});
        if (!chave.isEmpty())
            ambiente.append({u"BRISVANE_IMAGEM_TOKEN"_s, chave});
        if (!imagem.ligada)
            ambiente.append({u"QV_SEM_IMAGEM"_s, u"1"_s});
        // A project with no site id simply lacks this variable.
        if (const std::optional<QString> site = _idDoSite())
            ambiente.append({u"QV_PROJETO_SITE"_s, *site});
        entrada.previa = ConfigDoAgente::entradaDaPrevia(node, script, ambiente);
    } catch (const std::exception& e) {
        m_trilha(u"config: MCP da prévia não gravou ("_s + textoDoErro(e) +
                 u"); o agente sobe sem olhar a prévia"_s);
    }
}

void PartidaDoAgente::_gravarNavegador(const QDir& dir, const QString& node,
                                       EntradaDaConfig& entrada) {
    try {
        const QString script = dir.filePath(u"navegador-mcp.mjs"_s);
        gravarInteiro(script, lerAsset(u"navegador/navegador-mcp.mjs"_s));
        entrada.navegador = ConfigDoAgente::entradaDoNavegador(node, script);
        // Runs detached so that installing the bridge does not hold up the configuration. It is
        // reached only when the tool server's script was written.
        rodarSolto(_instalarPonte(), u"config"_s);
    } catch (const std::exception& e) {
        m_trilha(u"config: MCP do Chrome não gravou ("_s + textoDoErro(e) +
                 u"); o agente sobe sem o navegador da pessoa"_s);
    }
}

QCoro::Task<> PartidaDoAgente::_gravarSkills(QDir skills) {
    auto vivo = guarda(this);
    // One start may write the folder up to three times, so the set is emptied to describe the
    // current attempt alone.
    m_skills.clear();
    const SkillsDaConta daConta = co_await Api::skills();
    if (!vivo)
        co_return;
    try {
        // The whole folder is rebuilt, otherwise a skill removed from the account would stay on
        // disk and still be offered to the agent.
        if (skills.exists() && !QDir(skills).removeRecursively())
            throw ErroArquivo(u"pasta"_s, u"não deu para limpar "_s + skills.path());
        for (const QJsonObject& skill : daConta.skills) {
            const QString nome = LerJson::texto(skill, u"nome"_s, QString());
            // The name becomes a folder name, so an invalid one is skipped. When two skills share
            // a name, the first wins.
            if (!ConfigDoAgente::nomeDeSkillValido(nome) || m_skills.contains(nome))
                continue;
            criarPasta(skills.filePath(nome));
            gravarInteiro(
                skills.filePath(nome + u"/SKILL.md"_s),
                ConfigDoAgente::textoDaSkill(nome, LerJson::texto(skill, u"descricao"_s, QString()),
                                             LerJson::texto(skill, u"corpo"_s, QString())));
            // Added after the file is written, so the set lists only skills that are really in the
            // folder.
            m_skills.insert(nome);
        }
        m_colheita = daConta.colher;
    } catch (const std::exception& e) {
        m_trilha(u"config: skills do servidor não vieram ("_s + textoDoErro(e) +
                 u"); o agente sobe com as do app"_s);
    }

    // A separate try, so the built-in skill is written even when the service's skills failed.
    // Being last, it overwrites a service skill of the same name.
    try {
        // The asset is read before the folder is made, so a missing asset leaves no empty skill
        // folder behind.
        const QByteArray texto = lerAsset(u"skills/pipeline-de-app/SKILL.md"_s);
        criarPasta(skills.filePath(u"pipeline-de-app"_s));
        gravarInteiro(skills.filePath(u"pipeline-de-app/SKILL.md"_s), texto);
        m_skills.insert(u"pipeline-de-app"_s);
    } catch (const std::exception& e) {
        m_trilha(u"config: skill do pipeline não gravou ("_s + textoDoErro(e) + u")"_s);
    }
}

QCoro::Task<QString> PartidaDoAgente::escreverConfig(QString chave, bool emTemporaria) {
    auto vivo = guarda(this);
    const ConfigRemota config = ConfigRemota::atual();
    const QString pasta = _pastaDaConfig(emTemporaria);
    const QDir dir(pasta);

    EntradaDaConfig entrada;
    entrada.marca = config.marca();
    entrada.modeloPadrao = config.modeloPadrao();
    entrada.enderecoBase = config.enderecoEfetivo();
    entrada.chave = chave;

    _gravarInstrucoes(dir, entrada);
    if (!m_pessoal)
        _gravarTestador(dir, entrada);
    // Both tool servers run with node.
    const std::optional<QString> node = co_await _procurar(u"node"_s);
    // The object is gone, so no member may be touched; the empty path stands for no file.
    if (!vivo)
        co_return {};
    // The preview server is for projects only, while the browser server below is also given to a
    // personal conversation. Without node neither is set up.
    if (node && !m_pessoal)
        _gravarPrevia(dir, *node, chave, entrada);
    if (node)
        _gravarNavegador(dir, *node, entrada);

    const QDir skills(dir.filePath(u"skills"_s));
    co_await _gravarSkills(skills);
    if (!vivo)
        co_return {};
    m_trilha(u"config: "_s + QString::number(m_skills.size()) + u" skill(s)"_s +
             (m_colheita ? u", colheita ligada"_s : QString()));
    // With no skill written the field stays unset and the configuration names no skills folder.
    if (!m_skills.isEmpty())
        entrada.pastaDeSkills = skills.path();

    m_pastaConfig = pasta;
    m_modelos = ConfigDoAgente::mapaDeModelos().paraValor().toObject();
    entrada.memoria = arquivosDeMemoria(m_pasta.caminho(), Ambiente::pastaCasa());
    const QString arquivo = dir.filePath(u"opencode.json"_s);
    // Written last because it refers to the other files: by the time it exists, they are in place.
    // A failure here is not caught, and configurar turns it into the next attempt.
    co_await gravarTolerante(arquivo, ConfigDoAgente::texto(ConfigDoAgente::montar(entrada)));
    co_return arquivo;
}

bool PartidaDoAgente::configIntacto(const QString& arquivo, const QByteArray& texto) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The comparison is byte for byte, so a truncated or altered file fails before any parsing.
    if (f.readAll() != texto)
        return false;
    QJsonParseError erro;
    // Equal bytes are not enough: if `texto` itself is not valid JSON, the file counts as not
    // intact and gravarTolerante ends up throwing.
    QJsonDocument::fromJson(texto, &erro);
    return erro.error == QJsonParseError::NoError;
}

QCoro::Task<> PartidaDoAgente::gravarTolerante(QString arquivo, QByteArray texto) {
    // The file holds the service key: it is owner-only before a byte of it is written.
    try {
        gravarInteiro(arquivo, texto, Sigilo::segredo);
        // The file is read back even though the write reported no error. A mismatch and an
        // exception both lead to the fallback below.
        if (configIntacto(arquivo, texto))
            co_return;
    } catch (const std::exception&) {
    }

    const QString pasta = QFileInfo(arquivo).absolutePath();
    if (!QFileInfo(pasta).isDir()) {
        const QStringList argumentos{u"-p"_s, pasta};
        // The result is not looked at, because the tee write and the check after it show whether
        // the folder is usable.
        co_await Processos::rodarCurto(u"mkdir"_s, argumentos,
                                       QProcessEnvironment::systemEnvironment(), 10s);
    }
    prepararSecreto(arquivo);
    const int codigo = co_await gravarPorTee(arquivo, texto);
    // An exit code of 0 must be matched by the content read back; -1 here means tee did not start,
    // crashed or ran out of time.
    if (codigo == 0 && configIntacto(arquivo, texto)) {
        QFile::setPermissions(arquivo, somenteDono);
        co_return;
    }
    throw ErroArquivo(u"config"_s, u"não gravou "_s + arquivo +
                                       u" nem direto nem pelo escudo (código "_s +
                                       QString::number(codigo) + u")"_s);
}

QJsonObject PartidaDoAgente::agenteTestador() const {
    return ConfigDoAgente::agenteTestador(m_pasta.caminho(), m_pasta.real()).paraValor().toObject();
}

QCoro::Task<> PartidaDoAgente::_instalarPonte() {
    auto vivo = guarda(this);
    try {
        if (costuras().instalarPonte)
            co_await costuras().instalarPonte();
        else
            co_await Navegador::instalarPonte();
    } catch (const std::exception& e) {
        // The installation runs detached and may outlive this object, and the trail function
        // belongs to the object.
        if (vivo)
            m_trilha(u"config: ponte do Chrome não registrou ("_s + textoDoErro(e) + u")"_s);
    }
}

QCoro::Task<> PartidaDoAgente::aposentarAgentsDoApp() {
    try {
        const QString caminho = QDir(m_pasta.caminho()).filePath(u"AGENTS.md"_s);
        QFile arquivo(caminho);
        if (!arquivo.exists() || !arquivo.open(QIODevice::ReadOnly))
            co_return;
        const QString texto = QString::fromUtf8(arquivo.readAll());
        arquivo.close();
        // Either of these two texts marks the file as the application's own. A file with neither
        // is the person's and stays.
        if (!texto.contains(u"<!-- tolvendo:instrucoes -->"_s) &&
            !texto.contains(u"client app, and the agent runs on the person's own machine"_s))
            co_return;
        if (QFile::remove(caminho))
            m_trilha(u"abrir: AGENTS.md antigo do app removido (as regras vão pelo config)"_s);
    } catch (...) {
    }
    co_return;
}

void PartidaDoAgente::apagarConfigTemporaria() {
    // The member is emptied as the path is taken, so a second call, such as the destructor's,
    // finds nothing to delete.
    const std::optional<QString> pasta = std::exchange(m_pastaTemporaria, std::nullopt);
    if (!pasta)
        return;
    // Forgotten only when it points at the folder being deleted; a path in the support folder
    // stays valid.
    if (m_pastaConfig == pasta)
        m_pastaConfig.reset();
    QDir(*pasta).removeRecursively();
}

std::optional<QString> PartidaDoAgente::_idDoSite() const {
    // None both when the list does not know this id and when the project has no site yet.
    const ProjetoLocalPtr projeto = Projetos::eu().porId(m_id);
    if (!projeto || !projeto->idSite)
        return std::nullopt;
    return QString::number(*projeto->idSite);
}
