// The task runner: one worker thread per task profile.
