/*
 * Replaces speech recognition with a fixed JSON answer and counts how it was used. The model hands
 * out recognisers that ignore the audio's content, and they all write to the one stats object the
 * model created. A test keeps the model or its stats and reads the counters afterwards.
 */
#pragma once
// A recogniser that hears a scripted phrase, behind the same interface as
// libvosk, so the worker and the window can run without a speech model.
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "voice/vosk_model.h"

// Atomic, so one thread can read while another feeds audio.
struct StandInStats {
    std::atomic<int> blocks{0};
    std::atomic<int> last_block_bytes{0};
    std::atomic<int> recognizers_alive{0};
    std::atomic<int> recognizers_made{0};
    std::atomic<int> most_alive_at_once{0};
};

class StandInRecognizer : public VoskRecognizer {
public:
    StandInRecognizer(std::shared_ptr<StandInStats> stats, std::string result_json, int complete_every)
        : stats_(std::move(stats)), json_(std::move(result_json)), every_(complete_every)
    {
        const int alive = ++stats_->recognizers_alive;
        ++stats_->recognizers_made;
        int most = stats_->most_alive_at_once.load();
        // Raises the peak without losing a concurrent update: a failed exchange reloads most, and
        // the loop ends once it is no longer below alive.
        while (alive > most && !stats_->most_alive_at_once.compare_exchange_weak(most, alive)) {
        }
    }
    ~StandInRecognizer() override { --stats_->recognizers_alive; }
    int accept_waveform(const char*, int length) override
    {
        stats_->last_block_bytes = length;
        const int n = ++stats_->blocks;
        // With every_ at 3, blocks 3 and 6 return 1. The count is shared by all recognisers of a
        // model; 0 or less never completes.
        return every_ > 0 && n % every_ == 0 ? 1 : 0;
    }
    std::string result() override { return json_; }

private:
    std::shared_ptr<StandInStats> stats_;
    std::string json_;
    int every_;
};

class StandInModel : public VoskModel {
public:
    explicit StandInModel(std::string result_json = R"({"text" : "velora suivant"})", int complete_every = 1,
                          bool fail = false)
        : json_(std::move(result_json)), every_(complete_every), fail_(fail)
    {
    }
    std::unique_ptr<VoskRecognizer> new_recognizer(float sample_rate) override
    {
        last_rate = sample_rate;
        if (fail_)
            throw std::runtime_error("recogniser refused");
        return std::make_unique<StandInRecognizer>(stats, json_, every_);
    }
    // Shared, so the counts outlive the model.
    std::shared_ptr<StandInStats> stats = std::make_shared<StandInStats>();
    std::atomic<float> last_rate{0};

private:
    std::string json_;
    int every_;
    bool fail_;
};
