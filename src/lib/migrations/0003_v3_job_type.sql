
ALTER TABLE applications ADD COLUMN job_type TEXT
    CHECK (job_type IS NULL OR job_type IN ('full_time','part_time','contract','internship'));
