// The agent's configuration folder: "opencode.json", the instructions, the tester prompt, the
// tool-server scripts and the skills, written before every start of the agent.
#include "base/costuras.h"
#include "agente/motor.h"

#include "agente/config_do_agente.h"
#include "agente/navegador/navegador.h"
#include "agente/previa.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "base/assincrono.h"
#include "dados/projetos.h"
#include "maquina/ambiente.h"
#include "maquina/processos.h"
#include "nucleo/api.h"
#include "nucleo/config_remota.h"
#include "nucleo/leitura_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr auto somenteDono = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The name is joined to the root as it is, so the root must bring its own final slash. A missing
// asset throws, and the callers in _escreverConfig catch that and go on without the part that
// needed it.
QByteArray lerAsset(const QString& nome) {
    QFile arquivo(costuras().raizDosAssets + nome);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw ErroArquivo(u"asset"_s, nome + u": "_s + arquivo.errorString());
    return arquivo.readAll();
}

// Replaces a whole file through QSaveFile, so a crash leaves the old or the new text.
void gravar(const QString& caminho, const QByteArray& bytes) {
    // A short write counts as a failure, and without a commit QSaveFile discards what was written
    // and leaves the old file in place.
    QSaveFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(bytes) != bytes.size() ||
        !arquivo.commit())
        throw ErroArquivo(u"gravar"_s, caminho + u": "_s + arquivo.errorString());
}

void criarPasta(const QString& pasta) {
    if (!QDir().mkpath(pasta) || !QFileInfo(pasta).isDir())
        throw ErroArquivo(u"pasta"_s, u"não deu para criar "_s + pasta);
}

// A program finder set in costuras() takes the place of the real search. None means the program
// was not found, which leaves out the servers that need it.
QCoro::Task<std::optional<QString>> procurar(QString nome) {
    if (costuras().acharPrograma)
        co_return co_await costuras().acharPrograma(nome);
    co_return co_await Ambiente::caminhoDe(nome);
}

// The fallback writer: `tee` given the path as a plain argument, the text on its standard
// input and its own output thrown away. No shell ever sees the path. The exit code, or -1
// when it could not start or did not finish in time.
QCoro::Task<int> gravarPorTee(QString caminho, QByteArray texto) {
    QProcess tee;
    tee.setProgram(u"tee"_s);
    // After "--" a path that begins with a dash is still read as a path and not as an option.
    tee.setArguments({u"--"_s, caminho});
    tee.setStandardOutputFile(QProcess::nullDevice());
    tee.start();
    if (!co_await Processos::esperarInicio(&tee, 10s) || tee.state() != QProcess::Running)
        co_return -1;
    tee.write(texto);
    // tee ends when its input does. Without this it would wait for more text until the 30 seconds
    // ran out.
    tee.closeWriteChannel();
    if (!co_await Processos::esperarFim(&tee, 30s)) {
        tee.kill();
        // Gives the killed process time to be collected before the QProcess is destroyed at the
        // end of this coroutine.
        co_await Processos::esperarFim(&tee, 5s);
        co_return -1;
    }
    // The exit code means nothing after a crash, so a crash is reported as -1.
    co_return tee.exitStatus() == QProcess::NormalExit ? tee.exitCode() : -1;
}

// The file is made owner-only before the fallback writes the key into it.
void prepararSecreto(const QString& caminho) {
    const QByteArray nome = QFile::encodeName(caminho);
    // The 0600 here applies only to a file being created, hence the fchmod for one that already
    // exists. O_NOFOLLOW makes the open fail when the last part of the path is a link. A failure
    // is not reported from here; the caller goes by the tee run and the read-back.
    const int fd = ::open(nome.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

} // namespace

QJsonObject Motor::modelo(const QString& id) {
    return ConfigDoAgente::modelo(id);
}

QJsonObject Motor::_agenteTestador() {
    // The real folder is worked out once and kept, in the same member that _arquivoSeguro fills
    // and checks paths against.
    if (!m_pastaReal)
        m_pastaReal = _resolver(m_pasta);
    return ConfigDoAgente::agenteTestador(m_pasta, *m_pastaReal);
}

// Reads the file back and demands the exact bytes, then that they parse as JSON. Parsing the text
// in memory is enough, as the two were just found equal. An empty text fails, since it is not
// valid JSON.
bool Motor::_configIntacto(const QString& arquivo, const QByteArray& texto) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    if (f.readAll() != texto)
        return false;
    QJsonParseError erro;
    QJsonDocument::fromJson(texto, &erro);
    return erro.error == QJsonParseError::NoError;
}

// Tries a direct whole-file replace first and, if any step of it fails, writes through tee. Both
// ways are believed only after _configIntacto has read the file back. It throws when neither
// leaves the right text on disk.
QCoro::Task<> Motor::_gravarTolerante(QString arquivo, QByteArray texto) {
    // The file holds the service key: it is owner-only before a byte of it is written.
    try {
        QSaveFile f(arquivo);
        // The order in this chain matters: permissions are set before the write, and a failure at
        // any point skips the commit or the success return and falls through to the second way.
        if (f.open(QIODevice::WriteOnly) && f.setPermissions(somenteDono) &&
            f.write(texto) == texto.size() && f.commit() && QFileInfo::exists(arquivo) &&
            _configIntacto(arquivo, texto))
            co_return;
    } catch (...) {
    }

    const QString pasta = QFileInfo(arquivo).absolutePath();
    if (!QFileInfo(pasta).isDir()) {
        const QStringList argumentos{u"-p"_s, pasta};
        co_await Processos::rodarCurto(u"mkdir"_s, argumentos,
                                       QProcessEnvironment::systemEnvironment(), 10s);
    }
    // Must come before tee runs, because tee would create a missing file with the default
    // permissions.
    prepararSecreto(arquivo);
    const int codigo = co_await gravarPorTee(arquivo, texto);
    // An exit code of 0 is not taken as proof; the file must also exist and hold the same text.
    if (codigo == 0 && QFileInfo::exists(arquivo) && _configIntacto(arquivo, texto)) {
        QFile::setPermissions(arquivo, somenteDono);
        co_return;
    }
    throw ErroArquivo(u"config"_s, u"não gravou "_s + arquivo +
                                       u" nem direto nem pelo escudo (código "_s +
                                       QString::number(codigo) + u")"_s);
}

// Gathers the parts in entrada, each field set only once its file is written, and writes
// "opencode.json" last. A part that fails is noted in the trail and left out, while a failure of
// the folder or of the final write reaches the caller. After the waits for node and for the
// skills, vivo tells whether this engine still exists; if not, the result is an empty path.
QCoro::Task<QString> Motor::_escreverConfig(QString chave, bool emTemporaria) {
    auto vivo = guarda(this);
    const ConfigRemota config = ConfigRemota::atual();

    // 1. The folder.
    QString pasta;
    if (emTemporaria) {
        QTemporaryDir temporaria(QDir::tempPath() + u"/tolvendo_config_XXXXXX"_s);
        if (!temporaria.isValid())
            throw ErroArquivo(u"pasta"_s, u"pasta temporária: "_s + temporaria.errorString());
        // The folder must outlive this block, so its removal is left to _apagarConfigTemporaria.
        temporaria.setAutoRemove(false);
        pasta = temporaria.path();
        // Removes the previous temporary folder, and has to run before the new path is stored, or
        // it would delete the new one.
        _apagarConfigTemporaria();
        m_pastaTemporaria = pasta;
    } else {
        // The id names a folder, which must stay inside "motores".
        const QString motores = QDir(pastaSuporteDoApp()).filePath(u"motores"_s);
        // The path is cleaned before it is compared, so an id of "../x" shows up as a neighbour of
        // "motores" and is refused. An empty id cleans to "motores" itself, which lacks the final
        // slash and is refused too.
        pasta = QDir::cleanPath(motores + u'/' + m_id);
        if (!pasta.startsWith(motores + u'/'))
            throw ErroArquivo(u"pasta"_s, u"id de projeto impróprio para pasta: "_s + m_id);
        criarPasta(pasta);
    }
    const QDir dir(pasta);

    EntradaDaConfig entrada;
    entrada.marca = config.marca();
    entrada.modeloPadrao = config.modeloPadrao();
    entrada.enderecoBase = config.enderecoEfetivo();
    entrada.chave = chave;

    // 2. The instructions.
    try {
        const QString caminho = dir.filePath(u"instrucoes.md"_s);
        gravar(caminho, _instrucoesLocais(m_idioma, config.marca(), m_pessoal).toUtf8());
        // Set only after the write, so the configuration does not point to instructions that are
        // not there.
        entrada.instrucoes = caminho;
    } catch (const std::exception& e) {
        _trilha(u"config: instruções não gravaram ("_s + textoDoErro(e) +
                u"); o agente sobe sem elas"_s);
    }

    // 3. The tester agent's prompt.
    if (!m_pessoal) {
        try {
            gravar(dir.filePath(u"testador.md"_s), lerAsset(u"qualidade/testador.md"_s));
            entrada.testador = _agenteTestador();
        } catch (const std::exception& e) {
            _trilha(u"config: testador não gravou ("_s + textoDoErro(e) +
                    u"); o controle de qualidade roda sem testes"_s);
        }
    }

    // 4. and 5. The tool servers, both run with node.
    const std::optional<QString> node = co_await procurar(u"node"_s);
    if (!vivo)
        co_return {};
    // The preview server is for projects alone; the browser server further down is offered to a
    // personal engine as well.
    if (node && !m_pessoal) {
        try {
            const QString script = dir.filePath(u"previa-mcp.mjs"_s);
            gravar(script, lerAsset(u"previa/previa-mcp.mjs"_s));
            QList<QPair<QString, QString>> ambiente{
                {u"QV_PROJETO"_s, m_pasta},
                {u"QV_PREVIA_URL_ARQUIVO"_s, arquivoUrlDaPrevia(m_pasta)},
            };
            const ImagemDoServidor imagem = ConfigRemota::imagemDoServidor();
            // The image service is either given by its address or declared absent with
            // QV_SEM_IMAGEM, never both. The key is passed whenever there is one, whichever of the
            // two applies.
            if (imagem.ligada)
                ambiente.append({u"BRISVANE_IMAGEM_URL"_s, imagem.url});
            if (!chave.isEmpty())
                ambiente.append({u"BRISVANE_IMAGEM_TOKEN"_s, chave});
            if (!imagem.ligada)
                ambiente.append({u"QV_SEM_IMAGEM"_s, u"1"_s});
            if (const std::optional<QString> site = _idDoSite())
                ambiente.append({u"QV_PROJETO_SITE"_s, *site});
            entrada.previa = ConfigDoAgente::entradaDaPrevia(*node, script, ambiente);
        } catch (const std::exception& e) {
            _trilha(u"config: MCP da prévia não gravou ("_s + textoDoErro(e) +
                    u"); o agente sobe sem olhar a prévia"_s);
        }
    }
    if (node) {
        try {
            const QString script = dir.filePath(u"navegador-mcp.mjs"_s);
            gravar(script, lerAsset(u"navegador/navegador-mcp.mjs"_s));
            entrada.navegador = ConfigDoAgente::entradaDoNavegador(*node, script);
            // Runs on its own so the start does not wait for it. A failure there is caught inside
            // _instalarPonte and not by this try.
            rodarSolto(_instalarPonte(), u"config"_s);
        } catch (const std::exception& e) {
            _trilha(u"config: MCP do Chrome não gravou ("_s + textoDoErro(e) +
                    u"); o agente sobe sem o navegador da pessoa"_s);
        }
    }

    // 6. The person's skills, from the service (none when it cannot be reached).
    m_skills.clear();
    const QDir skills(dir.filePath(u"skills"_s));
    {
        const SkillsDaConta daConta = co_await Api::skills();
        if (!vivo)
            co_return {};
        try {
            // The folder is emptied first, so a skill no longer in the account does not linger
            // from an earlier start.
            if (skills.exists() && !QDir(skills).removeRecursively())
                throw ErroArquivo(u"pasta"_s, u"não deu para limpar "_s + skills.path());
            for (const QJsonObject& skill : daConta.skills) {
                const QString nome = LerJson::texto(skill, u"nome"_s, QString());
                // The name becomes a folder name, so an unsuitable one is skipped. When two skills
                // share a name, the first one stays.
                if (!ConfigDoAgente::nomeDeSkillValido(nome) || m_skills.contains(nome))
                    continue;
                criarPasta(skills.filePath(nome));
                gravar(skills.filePath(nome + u"/SKILL.md"_s),
                       ConfigDoAgente::textoDaSkill(
                           nome, LerJson::texto(skill, u"descricao"_s, QString()),
                           LerJson::texto(skill, u"corpo"_s, QString())));
                // Recorded after both the folder and the file exist; if a later skill fails, the
                // ones already written still count.
                m_skills.insert(nome);
            }
            // Reached only when the whole list went through; after a failure m_colheita keeps its
            // earlier value.
            m_colheita = daConta.colher;
        } catch (const std::exception& e) {
            _trilha(u"config: skills do servidor não vieram ("_s + textoDoErro(e) +
                    u"); o agente sobe com as do app"_s);
        }
    }

    // 7. The built-in skill, over a service skill of the same name.
    try {
        // Read before the folder is made, so a missing asset does not leave an empty skill folder
        // behind.
        const QByteArray texto = lerAsset(u"skills/pipeline-de-app/SKILL.md"_s);
        criarPasta(skills.filePath(u"pipeline-de-app"_s));
        gravar(skills.filePath(u"pipeline-de-app/SKILL.md"_s), texto);
        // m_skills holds each name once, so replacing a service skill does not raise the count
        // noted below.
        m_skills.insert(u"pipeline-de-app"_s);
    } catch (const std::exception& e) {
        _trilha(u"config: skill do pipeline não gravou ("_s + textoDoErro(e) + u")"_s);
    }

    // 8.
    _trilha(u"config: "_s + QString::number(m_skills.size()) + u" skill(s)"_s +
            (m_colheita ? u", colheita ligada"_s : QString()));
    if (!m_skills.isEmpty())
        entrada.pastaDeSkills = skills.path();

    // 9. and 10.
    m_pastaConfig = pasta;
    m_modelos = ConfigDoAgente::mapaDeModelos();
    entrada.memoria = arquivosDeMemoria(m_pasta, Ambiente::pastaCasa());
    const QString arquivo = dir.filePath(u"opencode.json"_s);
    // Comes last because the text is made from entrada, which has to be complete by now. There is
    // no catch around it: without this file there is no configuration to start with.
    co_await _gravarTolerante(arquivo, ConfigDoAgente::texto(ConfigDoAgente::montar(entrada)));
    co_return arquivo;
}

QCoro::Task<> Motor::_instalarPonte() {
    // This runs detached from its caller, so the engine may be gone by the time the installation
    // fails; the trail is written only if it is still there.
    auto vivo = guarda(this);
    try {
        if (costuras().instalarPonte)
            co_await costuras().instalarPonte();
        else
            co_await Navegador::instalarPonte();
    } catch (const std::exception& e) {
        if (vivo)
            _trilha(u"config: ponte do Chrome não registrou ("_s + textoDoErro(e) + u")"_s);
    }
}

QCoro::Task<> Motor::_aposentarAgentsDoApp() {
    try {
        const QString caminho = QDir(m_pasta).filePath(u"AGENTS.md"_s);
        QFile arquivo(caminho);
        if (!arquivo.exists() || !arquivo.open(QIODevice::ReadOnly))
            co_return;
        const QString texto = QString::fromUtf8(arquivo.readAll());
        arquivo.close();
        // The file is removed only when it holds one of these two texts, so an AGENTS.md written
        // by the person stays where it is.
        if (!texto.contains(u"<!-- tolvendo:instrucoes -->"_s) &&
            !texto.contains(u"client app, and the agent runs on the person's own machine"_s))
            co_return;
        if (QFile::remove(caminho))
            _trilha(u"abrir: AGENTS.md antigo do app removido (as regras vão pelo config)"_s);
    } catch (...) {
    }
    co_return;
}

void Motor::_apagarConfigTemporaria() {
    // The member is emptied as it is read, so a second call finds nothing to delete.
    const std::optional<QString> pasta = std::exchange(m_pastaTemporaria, std::nullopt);
    if (!pasta)
        return;
    // m_pastaConfig may already name a lasting folder, which must be kept; it is cleared only when
    // it points to the one being deleted.
    if (m_pastaConfig == pasta)
        m_pastaConfig.reset();
    QDir(*pasta).removeRecursively();
}

// None when the project is not in the list or has no site id, and the preview server then starts
// without QV_PROJETO_SITE.
std::optional<QString> Motor::_idDoSite() const {
    const ProjetoLocalPtr projeto = Projetos::eu().porId(m_id);
    if (!projeto || !projeto->idSite)
        return std::nullopt;
    return QString::number(*projeto->idSite);
}
