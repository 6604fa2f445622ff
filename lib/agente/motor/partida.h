#pragma once

#include "agente/motor/pasta_do_projeto.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDir>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct EntradaDaConfig;

// What starting the agent needs before its process runs: the program, the configuration folder
// ("opencode.json" with the service key, the instructions, the tester prompt, the tool-server
// scripts, the skills) and the environment laid over the application's. Written before every
// start; a copy that had to go to the temporary folder is deleted with this object or the next
// start, since it holds the key and nothing else cleans it.
class PartidaDoAgente : public QObject {
    Q_OBJECT
public:
    struct Programa {
        QString executavel;
        QStringList argumentos;
        // Laid over the agent's environment: for node and a copy of the agent, the real agent.
        QMap<QString, QString> ambiente;
        // The program line the trail shows: the executable and its arguments.
        QString linha() const;
    };
    // One configuration attempt: the file written, or why it failed.
    struct Configuracao {
        QString arquivo;
        std::optional<QString> falha;
    };

    // `pasta` is the project, `id` its id (names the folder "motores/<id>"), `idioma` and
    // `pessoal` pick the instructions; `trilha` gets the engine's lines.
    PartidaDoAgente(PastaDoProjeto pasta, QString id, QString idioma, bool pessoal,
                    std::function<void(const QString&)> trilha, QObject* pai = nullptr);
    ~PartidaDoAgente() override;

    // The agent program: the person's own ("caminho_motor"; a script runs with node), else node
    // with the application's own copy in front of the real agent, else the real agent alone;
    // none when nothing is there. A script run with node learns the real agent's path from
    // `variavelDoAgente`.
    QCoro::Task<std::optional<Programa>> acharPrograma();
    static constexpr auto variavelDoAgente = "TOLVENDO_OPENCODE";
    // Where the real agent may be, before the effective PATH: the copy shipped in the
    // application's own folder, then, in a source checkout (not an install folder, which holds
    // "info.json"), the pinned one in tools/ beside the build folder.
    static QStringList lugaresDoAgente(const QString& pastaDoApp);
    // The application's own copy of the agent, written to the support folder when it differs
    // from the bundled one (replaced in one step); its path.
    static QString gravarMotorProprio();

    // The configuration folder for a start: the support folder, again after a pause should it
    // fail, then a temporary folder. Stops early, with a failure, once `interrompido` says so.
    QCoro::Task<Configuracao> configurar(QString chave, std::function<bool()> interrompido);
    // One write of the folder, in the support folder or a new temporary one; "opencode.json".
    // An optional file that fails is a trail line; only "opencode.json" failing throws.
    QCoro::Task<QString> escreverConfig(QString chave, bool emTemporaria = false);
    // Deletes an "AGENTS.md" the application wrote into the project in earlier versions (its
    // rules now go through the configuration); a person's own is left alone.
    QCoro::Task<> aposentarAgentsDoApp();
    // Writes the key-holding file owner-only, through the save file or, failing that, through
    // `tee` into a file made 0600 first. Throws when neither leaves the exact text.
    static QCoro::Task<> gravarTolerante(QString arquivo, QByteArray texto);
    // The file holds exactly `texto`, and it is valid JSON.
    static bool configIntacto(const QString& arquivo, const QByteArray& texto);
    // The tester agent's entry, with edit rules for the project folder and its real path.
    QJsonObject agenteTestador() const;
    // Deletes the configuration folder written to the temporary folder, if any.
    void apagarConfigTemporaria();

    // The variables laid over the application's environment for the agent (the wrapper
    // shell's three excepted), with a fresh password for the agent's own HTTP API.
    static QMap<QString, QString> ambienteDoAgente(const QString& arquivoConfig);
    // Seeds the agent's own configuration folders so it installs no package at start.
    void semearPastasDoAgente();

    const std::optional<QString>& pastaConfig() const { return m_pastaConfig; }
    const QSet<QString>& skills() const { return m_skills; }
    bool colheita() const { return m_colheita; }
    const QJsonObject& modelos() const { return m_modelos; }
    static QJsonObject modelo(const QString& id);

private:
    // The program look-up (the test seam, else the effective PATH).
    static QCoro::Task<std::optional<QString>> _procurar(QString nome);
    // The real agent: the test seam when set, else the first executable of lugaresDoAgente,
    // else the effective PATH.
    static QCoro::Task<std::optional<QString>> _procurarAgente();
    // The folder to write into, made; a temporary one is remembered for deletion.
    QString _pastaDaConfig(bool emTemporaria);
    void _gravarInstrucoes(const QDir& dir, EntradaDaConfig& entrada);
    void _gravarTestador(const QDir& dir, EntradaDaConfig& entrada);
    void _gravarPrevia(const QDir& dir, const QString& node, const QString& chave,
                       EntradaDaConfig& entrada);
    void _gravarNavegador(const QDir& dir, const QString& node, EntradaDaConfig& entrada);
    // The person's skills, from the service (none when it cannot be reached), then the built-in
    // one over a service skill of the same name.
    QCoro::Task<> _gravarSkills(QDir skills);
    // Installs the browser bridge in the background; a failure is a trail line.
    QCoro::Task<> _instalarPonte();
    // The project's site id in text form, when the project list has one for this id.
    std::optional<QString> _idDoSite() const;

    const PastaDoProjeto m_pasta;
    const QString m_id;
    const QString m_idioma;
    const bool m_pessoal;
    std::function<void(const QString&)> m_trilha;

    std::optional<QString> m_pastaConfig;
    std::optional<QString> m_pastaTemporaria; // a fallback copy in the temporary folder
    QSet<QString> m_skills;
    bool m_colheita = false;
    QJsonObject m_modelos;
};
