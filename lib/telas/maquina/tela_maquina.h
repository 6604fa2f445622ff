#pragma once

#include "agente/navegador/navegador.h"
#include "base/aviso_por_quadro.h"
#include "maquina/ambiente.h"
#include "maquina/autocura.h"
#include "maquina/processo_vivo.h"

#include <QCoroTask>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>

class Botao;
class Interruptor;
class QVBoxLayout;
class Selo;
class _Texto;

// A command box: the text selectable, in the monospaced font, with a "Copiar" button that
// puts the whole text on the clipboard.
class _Comando : public QWidget {
    Q_OBJECT
public:
    // `chave` names its copy button for the keyboard focus across rebuilds.
    explicit _Comando(const QString& texto, const QString& chave = {}, QWidget* pai = nullptr);
    QString texto() const;
    Botao* botaoCopiar() const { return m_copiar; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLabel* m_texto;
    Botao* m_copiar;
};

// The cure card: a spinner, the title, the current phase's text and a bar of its fraction.
class _CartaoCura : public QWidget {
    Q_OBJECT
public:
    explicit _CartaoCura(std::optional<ProgressoCura> progresso, QWidget* pai = nullptr);
    QString textoDaFase() const;
    qreal fracao() const;

    // The phase text of a progress key.
    static QString textoDe(const QString& etapa);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    _Texto* m_fase;
    qreal m_fracao;
};

// One tool of the check: found (path and version) or missing (purpose, hint and an install or
// copy button).
class _LinhaFerramenta : public QWidget {
    Q_OBJECT
public:
    _LinhaFerramenta(Ferramenta ferramenta, bool ocupado, std::function<void()> instalar,
                     QWidget* pai = nullptr);
    const Ferramenta& ferramenta() const { return m_ferramenta; }
    QString segundaLinha() const;
    QString versao() const;
    // The install or copy button of a missing tool, else null.
    Botao* botao() const { return m_botao; }

    static bool instalavel(const QString& id);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Ferramenta m_ferramenta;
    _Texto* m_segunda;
    _Texto* m_versao = nullptr;
    Botao* m_botao = nullptr;
};

// One process of the registry: its dot, command, label and folder, elapsed time, and the kill
// button while it runs or the exit badge after.
class _LinhaProcesso : public QWidget {
    Q_OBJECT
public:
    explicit _LinhaProcesso(ProcessoVivoPtr processo, QWidget* pai = nullptr);
    const ProcessoVivoPtr& processo() const { return m_processo; }
    // Reads the process again (elapsed time, exit).
    void atualizar();
    QColor corDoPonto() const;
    QString duracao() const;
    Botao* botaoMatar() const { return m_matar; }
    Selo* selo() const { return m_selo; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ProcessoVivoPtr m_processo;
    _Texto* m_duracao;
    QWidget* m_direita;
    Botao* m_matar = nullptr;
    Selo* m_selo = nullptr;
    bool m_rodando = true;
};

// The browser card: the extension's state from the bridge, asked when shown and every period
// (4 s) while shown; the follow and statistics switches; the extension install.
class _CartaoChrome : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds periodoPadrao{4000};
    explicit _CartaoChrome(QWidget* pai = nullptr);

    const std::optional<EstadoChrome>& estado() const { return m_estado; }
    const std::optional<bool>& seguir() const { return m_seguir; }
    bool mudandoSeguir() const { return m_mudandoSeguir; }
    bool estatisticas() const { return m_estatisticas; }
    bool instalando() const { return m_instalando; }
    const std::optional<QString>& pastaExtensao() const { return m_pastaExtensao; }
    // How many answers of the bridge it has taken.
    int respostas() const { return m_respostas; }
    void definirPeriodo(std::chrono::milliseconds periodo);

    Selo* selo() const { return m_selo; }
    // Null while not shown.
    Interruptor* interruptorSeguir() const { return m_interruptorSeguir; }
    Interruptor* interruptorEstatisticas() const { return m_interruptorEstatisticas; }
    Botao* botaoInstalar() const { return m_botaoInstalar; }
    _Comando* comandoDaPasta() const { return m_comandoDaPasta; }

    void _alternarSeguir(bool valor);
    void _alternarEstatisticas(bool valor);

signals:
    // After every rebuild of its content.
    void remontado();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void _perguntar();
    QCoro::Task<> _conferir();
    QCoro::Task<> _seguir(bool valor);
    QCoro::Task<> _estatisticasPara(bool valor);
    QCoro::Task<> _instalar();
    void _montar();

    std::optional<EstadoChrome> m_estado;
    std::optional<bool> m_seguir;
    bool m_mudandoSeguir = false;
    bool m_estatisticas;
    bool m_instalando = false;
    std::optional<QString> m_pastaExtensao;
    int m_respostas = 0;
    QTimer m_relogio;
    QVBoxLayout* m_corpo;
    QWidget* m_conteudo = nullptr;
    Selo* m_selo = nullptr;
    Interruptor* m_interruptorSeguir = nullptr;
    Interruptor* m_interruptorEstatisticas = nullptr;
    Botao* m_botaoInstalar = nullptr;
    _Comando* m_comandoDaPasta = nullptr;
};

// The machine screen: the tool chain, its self-healing, the engine, the browser extension, the
// work folder and the app's processes. It follows the cure's progress while shown and the
// process registry through a frame-coalesced notice of its own.
class TelaMaquina : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximoDeProcessos = 20;
    explicit TelaMaquina(QWidget* pai = nullptr);

    const std::optional<QList<Ferramenta>>& ferramentas() const { return m_ferramentas; }
    const std::optional<QString>& pasta() const { return m_pasta; }
    bool ocupado() const { return m_ocupado; }
    const std::optional<ProgressoCura>& progresso() const { return m_progresso; }

    Botao* botaoConferir() const { return m_conferir; }
    // Null while not shown.
    _CartaoCura* cartaoCura() const { return m_cura; }
    QWidget* cartaoMotor() const { return m_motor; }
    bool motorDestacado() const { return m_motorDestacado; }
    Selo* seloDoMotor() const { return m_seloMotor; }
    Botao* botaoInstalarMotor() const { return m_instalarMotor; }
    _Comando* comandoDoMotor() const { return m_comandoMotor; }
    _CartaoChrome* cartaoChrome() const { return m_chrome; }
    _Texto* textoDaPasta() const { return m_textoPasta; }
    Botao* botaoTrocarPasta() const { return m_trocarPasta; }
    int placeholders() const { return m_placeholders; }
    QList<_LinhaFerramenta*> linhasFerramenta() const { return m_linhas; }
    QList<_LinhaProcesso*> linhasProcesso() const { return m_processos; }
    Botao* botaoFechar() const { return m_fechar; }
    bool semProcessos() const;

    void _conferir();
    void _instalarTudo();
    void _trocarPasta();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QCoro::Task<> _lerFerramentas(std::function<QCoro::Task<QList<Ferramenta>>()> olhar,
                                  bool aceitarVazia);
    QCoro::Task<> _trocarPastaAgora();
    QCoro::Task<> _lerPasta();
    void _aoProgresso(std::optional<ProgressoCura> evento);
    void _montar();
    void _montarProcessos();
    // Rebuilds the rows when the newest processes changed, else refreshes them; true when
    // rebuilt.
    bool _remontarProcessos();

    std::optional<QList<Ferramenta>> m_ferramentas;
    std::optional<QString> m_pasta;
    bool m_ocupado = false;
    std::optional<ProgressoCura> m_progresso;
    bool m_aberta = false;
    AvisoPorQuadro m_aviso;

    QVBoxLayout* m_coluna;
    QWidget* m_cabecalho = nullptr;
    Botao* m_conferir = nullptr;
    QWidget* m_caixaCura;
    _CartaoCura* m_cura = nullptr;
    QWidget* m_caixaMotor;
    QWidget* m_motor = nullptr;
    bool m_motorDestacado = false;
    Selo* m_seloMotor = nullptr;
    Botao* m_instalarMotor = nullptr;
    _Comando* m_comandoMotor = nullptr;
    _CartaoChrome* m_chrome;
    _Texto* m_textoPasta;
    QWidget* m_botoesPasta;
    Botao* m_trocarPasta = nullptr;
    QWidget* m_caixaFerramentas;
    int m_placeholders = 0;
    QList<_LinhaFerramenta*> m_linhas;
    Botao* m_fechar;
    QWidget* m_caixaProcessos;
    QList<_LinhaProcesso*> m_processos;
    QWidget* m_vazio = nullptr;
};
